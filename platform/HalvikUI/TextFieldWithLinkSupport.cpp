#include "HalvikUI/TextFieldWithLinkSupport.h"

#include "HalvikUI/SupportRequests.h"

#include "appkit/Workspace.h"
#include "foundation/Log.h"

namespace {

const Log::Logger& log()
{
    static const Log::Logger logger(QStringLiteral("HalvikUI"), QStringLiteral("text-field-links"));
    return logger;
}

// What the workspace opens, local files excepted: a text's link never opens
// a file.
bool isWebOrMailAddress(const QUrl& url)
{
    return Workspace::isOpenableURL(url) && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

}  // namespace

TextFieldWithLinkSupport::TextFieldWithLinkSupport(QWidget* parent) : QLabel(parent)
{
    // Plain until an attributed value arrives, so text set directly is
    // never read as markup.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setWordWrap(true);
    connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
        const QUrl url(link, QUrl::StrictMode);
        emit linkClicked(url);
        openLink(url);
    });
}

QUrl TextFieldWithLinkSupport::supportLinkPlaceholder()
{
    return QUrl(QStringLiteral("halvik-internal:contact-support"));
}

void TextFieldWithLinkSupport::setAttributedStringValue(const AttributedString& value)
{
    m_value = value;
    setTextFormat(Qt::RichText);
    setAlignment((value.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    setText(value.toHtml());
}

void TextFieldWithLinkSupport::setStringValue(const QString& value)
{
    setAttributedStringValue(AttributedString(value, font(), palette().color(QPalette::WindowText)));
}

bool TextFieldWithLinkSupport::openLink(const QUrl& link)
{
    if (link == supportLinkPlaceholder()) {
        const SupportRequests::Result result =
            SupportRequests::sharedInstance().createRequest(QString(), std::nullopt, {}, std::nullopt);
        if (result.error) log().error(QStringLiteral("Could not create a support request: %1").arg(*result.error));
        return !result.error;
    }
    if (!isWebOrMailAddress(link)) {
        log().notice(QStringLiteral("Ignored a link that is not a web or mail address: %1")
                         .arg(link.toString(QUrl::FullyEncoded).left(200)));
        return false;
    }
    return Workspace::sharedWorkspace().openURL(link);
}
