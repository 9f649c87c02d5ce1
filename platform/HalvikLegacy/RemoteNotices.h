#pragma once

// The notices component: a list of notices (a property list) the maker
// publishes. This build reads only a local file: location (nothing is
// fetched at run time); any other address is logged and skipped.

#include <QString>
#include <QUrl>
#include <QVariantList>

class RemoteNotices {
public:
    static RemoteNotices& sharedInstance();
    static void resetForTesting();

    QUrl noticesListURL() const { return m_url; }
    void setNoticesListURL(const QUrl& url) { m_url = url; }
    bool showsOnFirstLaunch() const { return m_showOnFirstLaunch; }
    void setShowsOnFirstLaunch(bool shows) { m_showOnFirstLaunch = shows; }

    // Reads the list; answers the notices read (empty for a missing or
    // unreadable file, or an address that is not a file: one).
    QVariantList check();
    int checkCount() const { return m_checks; }

private:
    QUrl m_url;
    bool m_showOnFirstLaunch = false;
    int m_checks = 0;
};
