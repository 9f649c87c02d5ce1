#pragma once

// "halvik2://editTimeEntry/<id>" (the host, as every URL host, in any case):
// opens a time entry in the editor. The id
// is a signed 64-bit decimal number written with digits only (an optional
// leading "-"); a link with any other id, or further path components, is
// not taken.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class EditTimeEntryFromURLCommand {
public:
    static inline const QString route = QStringLiteral("editTimeEntry");

    // Calls `editTaskActivityBlock` with the id and answers true when `url`
    // is such a link; answers false (and calls nothing) otherwise.
    static bool handle(const QUrl& url, const std::function<void(qint64 timeEntryID)>& editTaskActivityBlock);

    // The id of such a link, none for any other URL.
    static std::optional<qint64> timeEntryID(const QUrl& url);
};
