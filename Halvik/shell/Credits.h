#pragma once

// The credit data: the people who made the application (the About tab) and
// the software it builds on (the Acknowledgements tab and the credits text
// of the About panel's fallback).
//
// The people come from the bundle's resource "credits/people.json", which
// the team fills; the acknowledgements are the projects we build on and
// ship. Both lists are built once per process, on first use.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

struct Person {
    QUuid id;
    QString name;
    QString role;  // localised
    std::optional<QUrl> url;

    static const std::vector<Person>& all();
    // The records of a people file (skipping records without a name).
    static std::vector<Person> fromJSON(const QByteArray& json);
    // The localised text of a role key (the key itself for an unknown one).
    static QString localizedRole(const QString& key);
};

struct Acknowledgement {
    QUuid id;
    QString name;
    std::optional<QUrl> url;
    std::optional<QString> copyright;

    static const std::vector<Acknowledgement>& all();
    // "<li>" [<a href="URL">]name[</a>] [separator copyright] "</li>"; the
    // separator is " " before a copyright that begins "by ", else " &mdash; ".
    QString htmlListItem() const;
};

// The template filled with the list items of `records`, each separated by
// a line feed and four tabs, at every "{{ACKNOWLEDGEMENTS}}".
QString fillCreditsTemplate(const QString& templateText, const std::vector<Acknowledgement>& records);
// The bundle's "Credits.html" filled with `Acknowledgement::all()`; none
// when the template is missing or unreadable.
std::optional<QString> acknowledgementsHTML();

namespace AcknowledgementCard {
// The symbol drawn on a record's card.
QString symbolName(const QString& name);
}

// Tests: the lists are built again on next use.
void resetCreditsForTesting();
