#pragma once

// A label whose attributed text may carry clickable links. A click on the
// support placeholder link starts a support request (SupportRequests); a
// click on a web or mail address (http, https with a host, mailto) opens it
// in the desktop's handler; any other link is ignored and logged.
//
// Main thread only.

#include "HalvikUI/AttributedString.h"

#include <QLabel>
#include <QUrl>

class TextFieldWithLinkSupport : public QLabel {
    Q_OBJECT

public:
    explicit TextFieldWithLinkSupport(QWidget* parent = nullptr);

    // The link target that stands for "contact support".
    static QUrl supportLinkPlaceholder();

    // The text (shown as escaped rich text, so links can be clicked).
    void setAttributedStringValue(const AttributedString& value);
    const AttributedString& attributedStringValue() const { return m_value; }
    // A plain text in the label's font and colour.
    void setStringValue(const QString& value);
    QString stringValue() const { return m_value.string(); }

    // What a click on `link` does (above); answers whether it was acted on.
    static bool openLink(const QUrl& link);

signals:
    // A link was clicked (before it is acted on).
    void linkClicked(const QUrl& link);

private:
    AttributedString m_value;
};
