#pragma once

// Makes Europe/Berlin the local zone of the test process while it lives.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class BerlinAsLocalZone {
public:
    BerlinAsLocalZone() : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    ~BerlinAsLocalZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    BerlinAsLocalZone(const BerlinAsLocalZone&) = delete;
    BerlinAsLocalZone& operator=(const BerlinAsLocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};
