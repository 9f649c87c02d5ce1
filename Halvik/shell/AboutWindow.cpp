#include "AboutWindow.h"

#include "MakersSite.h"

#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <mutex>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QFont bold(double size)
{
    return TextStyles::systemFont(size, QFont::Bold);
}

// A line that fades out at both ends, padded by 30 left and right.
class FadingDivider : public QWidget {
public:
    explicit FadingDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1 + 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF line(30, height() / 2.0 - 0.5, width() - 60, 1);
        QLinearGradient gradient(line.left(), 0, line.right(), 0);
        const QColor separator = SystemColors::separatorColor();
        gradient.setColorAt(0.0, Qt::transparent);
        gradient.setColorAt(0.1, separator);
        gradient.setColorAt(0.9, separator);
        gradient.setColorAt(1.0, Qt::transparent);
        painter.fillRect(line, gradient);
    }
};

// A link or button drawn as a rounded, bordered pill.
class StyledButton : public QPushButton {
public:
    StyledButton(const QString& title, const QString& symbol, QWidget* parent = nullptr) : QPushButton(title, parent)
    {
        setIcon(SystemSymbols::image(symbol, QString(), SystemColors::controlAccentColor()));
        setIconSize(QSize(14, 14));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 14 + 6 + 24, metrics.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            painter.translate(width() / 2.0, height() / 2.0);
            painter.scale(0.98, 0.98);
            painter.translate(-width() / 2.0, -height() / 2.0);
        }
        const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -2);
        QPainterPath shadow;
        shadow.addRoundedRect(pill.translated(0, 1), 6, 6);
        painter.fillPath(shadow, QColor(0, 0, 0, 13));
        QPainterPath path;
        path.addRoundedRect(pill, 6, 6);
        painter.fillPath(path, SystemColors::controlBackgroundColor());
        painter.setPen(QPen(withAlpha(SystemColors::separatorColor(), 0.5), 0.5));
        painter.drawPath(path);
        const QColor accent = SystemColors::controlAccentColor();
        const QRect content = rect().adjusted(12, 6, -12, -6);
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int total = 14 + 6 + textWidth;
        int x = content.left() + (content.width() - total) / 2;
        icon().paint(&painter, QRect(x, content.center().y() - 7, 14, 14));
        painter.setPen(accent);
        painter.drawText(QRect(x + 20, content.top(), textWidth + 2, content.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// A wrapping text of at most two lines (the second elided), always given
// the height of the lines it shows.
class TwoLineLabel : public QWidget {
public:
    TwoLineLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QWidget(parent), m_text(text), m_color(color)
    {
        setFont(font);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(lines(width).size()) * fontMetrics().lineSpacing(); }
    QSize sizeHint() const override { return QSize(100, heightForWidth(std::max(width(), 100))); }
    QSize minimumSizeHint() const override { return QSize(10, fontMetrics().lineSpacing()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int wanted = heightForWidth(width());
        if (wanted != minimumHeight()) setFixedHeight(wanted);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_color);
        int y = 0;
        for (const QString& line : lines(width())) {
            painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    QStringList lines(int width) const
    {
        const QFontMetrics metrics = fontMetrics();
        QStringList result;
        QString rest = m_text;
        while (!rest.isEmpty() && result.size() < 2) {
            if (result.size() == 1 || metrics.horizontalAdvance(rest) <= width) {
                result.append(metrics.elidedText(rest, Qt::ElideRight, std::max(1, width)));
                break;
            }
            // The longest run of words that fits.
            int cut = -1;
            for (int i = 0; i < rest.size(); ++i)
                if (rest[i] == QLatin1Char(' ') && metrics.horizontalAdvance(rest.left(i)) <= width) cut = i;
            if (cut <= 0) {
                result.append(metrics.elidedText(rest, Qt::ElideRight, std::max(1, width)));
                break;
            }
            result.append(rest.left(cut));
            rest = rest.mid(cut + 1);
        }
        return result;
    }

    QString m_text;
    QColor m_color;
};

struct AboutState {
    std::function<void()> contactSupport;
};

AboutState& aboutState()
{
    static AboutState s;
    return s;
}

QWidget* makeCreditView(const Person& person, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* role = label(person.role, TextStyles::font(TextStyle::headline), SystemColors::secondaryLabelColor(), row);
    role->setFixedWidth(140);
    role->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(role);
    auto* name = new QLabel(row);
    name->setFont(TextStyles::font(TextStyle::body));
    if (person.url) {
        name->setTextFormat(Qt::RichText);
        name->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(person.url->toString(QUrl::FullyEncoded).toHtmlEscaped(), person.name.toHtmlEscaped()));
        name->setOpenExternalLinks(false);
        QObject::connect(name, &QLabel::linkActivated, name, [](const QString& link) {
            Workspace::sharedWorkspace().openURL(QUrl(link));
        });
    } else {
        name->setTextFormat(Qt::PlainText);
        name->setText(person.name);
    }
    name->setObjectName(QStringLiteral("creditName"));
    layout->addWidget(name, 1);
    return row;
}

QWidget* makeGeneralInfoView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->addStretch(1);

    auto* icon = new QLabel(view);
    icon->setPixmap(SystemSymbols::applicationIcon().pixmap(QSize(128, 128)));
    icon->setFixedSize(128, 128);
    auto* shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setColor(QColor(0, 0, 0, 26));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    icon->setGraphicsEffect(shadow);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* nameAndVersion = new QVBoxLayout;
    nameAndVersion->setSpacing(8);
    auto* name = label(QStringLiteral("Halvik"), bold(36), SystemColors::labelColor(), view);
    nameAndVersion->addWidget(name, 0, Qt::AlignHCenter);
    auto* version = label(AboutView::versionLine(), TextStyles::font(TextStyle::callout), SystemColors::secondaryLabelColor(), view);
    version->setObjectName(QStringLiteral("versionLine"));
    nameAndVersion->addWidget(version, 0, Qt::AlignHCenter);
    column->addLayout(nameAndVersion);

    auto* tagline = label(L("The best way to keep track of your time.", "About Screen: App tagline"),
                          TextStyles::font(TextStyle::title3), SystemColors::secondaryLabelColor(), view);
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setWordWrap(true);
    tagline->setContentsMargins(30, 0, 30, 0);
    column->addWidget(tagline);

    const auto& people = Person::all();
    if (!people.empty()) {
        column->addWidget(new FadingDivider(view));
        auto* credits = new QVBoxLayout;
        credits->setSpacing(12);
        credits->setContentsMargins(30, 0, 30, 0);
        for (const Person& person : people) credits->addWidget(makeCreditView(person, view));
        column->addLayout(credits);
    }
    column->addWidget(new FadingDivider(view));

    auto* footer = new QHBoxLayout;
    footer->setSpacing(24);
    footer->setContentsMargins(8, 8, 8, 8);
    footer->addStretch(1);
    auto* website = new StyledButton(L("Website", "About Screen: Button title to open Website"), QStringLiteral("safari"), view);
    website->setObjectName(QStringLiteral("websiteButton"));
    QObject::connect(website, &QPushButton::clicked, website, [] {
        Workspace::sharedWorkspace().openURL(MakersSite::url(QStringLiteral("/"), QStringLiteral("ref=appCredits")));
    });
    footer->addWidget(website);
    auto* support = new StyledButton(L("Contact Support", "About Screen: Button title to open support"), QStringLiteral("envelope"), view);
    support->setObjectName(QStringLiteral("contactSupportButton"));
    QObject::connect(support, &QPushButton::clicked, support, [] { AboutWindowController::contactSupport(); });
    footer->addWidget(support);
    footer->addStretch(1);
    column->addLayout(footer);
    return view;
}

}  // namespace

// ---- AcknowledgementCardView ----

AcknowledgementCardView::AcknowledgementCardView(Acknowledgement acknowledgement, QWidget* parent)
    : QWidget(parent), m_acknowledgement(std::move(acknowledgement))
{
    setMinimumHeight(minimumHeight);
    setAttribute(Qt::WA_Hover);
    if (m_acknowledgement.url) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(m_acknowledgement.url->toString());
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    auto* badge = new QLabel(this);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(SystemSymbols::image(AcknowledgementCard::symbolName(m_acknowledgement.name), QString(),
                                          SystemColors::controlAccentColor())
                         .pixmap(QSize(22, 22)));
    badge->setObjectName(QStringLiteral("badge"));
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* name = label(m_acknowledgement.name, TextStyles::systemFont(14, QFont::DemiBold), SystemColors::labelColor(), this);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(name);
    if (m_acknowledgement.copyright) {
        auto* copyright = new TwoLineLabel(*m_acknowledgement.copyright, TextStyles::systemFont(11), SystemColors::secondaryLabelColor(), this);
        copyright->setObjectName(QStringLiteral("copyright"));
        texts->addWidget(copyright);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
}

void AcknowledgementCardView::setHovered(bool hovered)
{
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

void AcknowledgementCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColors::controlAccentColor();
    const bool dark = SystemColors::isDark(palette());
    QRectF card = QRectF(rect()).adjusted(4, 2, -4, -6);
    if (m_hovered) {
        const QPointF c = card.center();
        card = QRectF(c.x() - card.width() * 0.51, c.y() - card.height() * 0.51, card.width() * 1.02, card.height() * 1.02)
                   .intersected(QRectF(rect()));
    }
    QPainterPath shadowPath;
    shadowPath.addRoundedRect(card.translated(0, m_hovered ? 4 : 2), 12, 12);
    painter.fillPath(shadowPath, QColor(0, 0, 0, int(255 * (dark ? 0.3 : 0.08) * 0.6)));
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, m_hovered ? withAlpha(accent, 0.08) : withAlpha(SystemColors::controlBackgroundColor(), 0.7));
    painter.setPen(m_hovered ? QPen(withAlpha(accent, 0.3), 1.5) : QPen(withAlpha(SystemColors::separatorColor(), 0.5), 0.5));
    painter.drawPath(path);
    // The badge's gradient circle.
    if (auto* badge = findChild<QLabel*>(QStringLiteral("badge"))) {
        const QRectF circle = QRectF(badge->geometry());
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        gradient.setColorAt(0, withAlpha(accent, 0.15));
        gradient.setColorAt(1, withAlpha(accent, 0.05));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(circle);
    }
}

void AcknowledgementCardView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit hoverChanged(m_acknowledgement.id, true);
}

void AcknowledgementCardView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit hoverChanged(m_acknowledgement.id, false);
}

void AcknowledgementCardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_acknowledgement.url)
        Workspace::sharedWorkspace().openURL(*m_acknowledgement.url);
    QWidget::mouseReleaseEvent(event);
}

// ---- AcknowledgementsView ----

AcknowledgementsView::AcknowledgementsView(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(20);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 8);
    auto* title = label(L("Third-Party Software", "About Screen: Third-party software section title"), bold(28),
                        SystemColors::labelColor(), content);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title);
    auto* intro = label(L("Halvik is made possible by these fantastic open-source projects:", "About Screen: Acknowledgements intro"),
                        TextStyles::font(TextStyle::title3), SystemColors::secondaryLabelColor(), content);
    intro->setAlignment(Qt::AlignHCenter);
    intro->setWordWrap(true);
    intro->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    intro->setContentsMargins(24, 0, 24, 0);
    header->addWidget(intro);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    int index = 0;
    for (const Acknowledgement& record : Acknowledgement::all()) {
        auto* card = new AcknowledgementCardView(record, content);
        connect(card, &AcknowledgementCardView::hoverChanged, this, [this](const QUuid& id, bool entered) {
            setHoveredCard(entered ? std::optional<QUuid>(id) : std::nullopt);
        });
        grid->addWidget(card, index / 2, index % 2);
        m_cards.append(card);
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    column->addLayout(grid);
    column->addStretch(1);
    scroll->setWidget(content);
}

void AcknowledgementsView::setHoveredCard(std::optional<QUuid> id)
{
    m_hovered = id;
    for (auto* card : m_cards) card->setHovered(id && card->acknowledgement().id == *id);
}

// ---- AboutView ----

QString AboutView::versionLine()
{
    auto value = [](const QString& key) {
        const QVariant v = Bundle::main().objectForInfoDictionaryKey(key);
        if (v.isValid() && v.typeId() == QMetaType::QString) return v.toString();
        return QStringLiteral("N/A");
    };
    return Localization::localizedFormat("Version %@ (Build %@)", "About Screen: Version and build number",
                                         value(QStringLiteral("CFBundleShortVersionString")), value(QStringLiteral("CFBundleVersion")));
}

AboutView::AboutView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: center; }"));
    m_tabs->addTab(makeGeneralInfoView(m_tabs), SystemSymbols::image(QStringLiteral("info.circle")),
                   L("About", "About Screen: Tab title for general info"));
    m_tabs->addTab(new AcknowledgementsView(m_tabs), SystemSymbols::image(QStringLiteral("list.star")),
                   L("Acknowledgements", "About Screen: Tab title for acknowledgements"));
    m_tabs->setCurrentIndex(aboutTab);
    layout->addWidget(m_tabs);
}

int AboutView::selectedTab() const
{
    return m_tabs->currentIndex();
}

void AboutView::setSelectedTab(int tag)
{
    if (tag >= 0 && tag < m_tabs->count()) m_tabs->setCurrentIndex(tag);
}

// ---- AboutWindowController ----

AboutWindowController& AboutWindowController::sharedInstance()
{
    static AboutWindowController* instance = new AboutWindowController;  // lives for the whole process
    return *instance;
}

void AboutWindowController::show()
{
    if (m_window && m_window->isVisible()) {
        m_window->makeKeyAndOrderFront();
        m_window->raise();
        return;
    }
    auto* window = new Window;
    window->setStyleMask(0x8007);
    window->setTitlebarAppearsTransparent(true);
    window->setTitle(L("About Halvik", "About Screen: Window title"));
    auto* view = new AboutView;
    window->setContentView(view);
    // The window grows to what its view needs at least.
    const QSize size = QSize(500, 508).expandedTo(view->minimumSize());
    window->setContentSize(size);
    window->setFixedSize(size);
    window->center();
    if (m_window) m_window->deleteLater();
    m_window = window;
    window->makeKeyAndOrderFront();
}

void AboutWindowController::setContactSupportHandler(std::function<void()> handler)
{
    aboutState().contactSupport = std::move(handler);
}

void AboutWindowController::contactSupport()
{
    if (auto handler = aboutState().contactSupport) handler();
}

void AboutWindowController::resetForTesting()
{
    auto& controller = sharedInstance();
    if (controller.m_window) {
        controller.m_window->close();
        delete controller.m_window.data();
    }
    aboutState().contactSupport = nullptr;
}
