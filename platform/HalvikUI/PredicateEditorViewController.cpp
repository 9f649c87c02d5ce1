#include "HalvikUI/PredicateEditorViewController.h"

#include "foundation/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum class GroupKind { all = 0, any = 1, none = 2 };

struct Node {
    bool isGroup = true;
    GroupKind group = GroupKind::all;
    PredicateField field = PredicateField::windowTitle;
    PredicateOperator op = PredicateOperator::contains;
    QString value;
    ComparisonOptions options = ComparisonOptions{true, false};
    std::vector<std::unique_ptr<Node>> children;
};

std::unique_ptr<Node> comparisonNode(const Predicate& p)
{
    auto n = std::make_unique<Node>();
    n->isGroup = false;
    n->field = p.field();
    n->op = p.comparisonOperator();
    n->value = p.value();
    n->options = p.options();
    return n;
}

std::unique_ptr<Node> nodeFor(const Predicate& p, int depth);

std::unique_ptr<Node> groupFor(GroupKind kind, const std::vector<Predicate>& members, int depth)
{
    auto n = std::make_unique<Node>();
    n->group = kind;
    for (const auto& m : members) n->children.push_back(nodeFor(m, depth + 1));
    return n;
}

std::unique_ptr<Node> nodeFor(const Predicate& p, int depth)
{
    switch (p.kind()) {
    case Predicate::Kind::comparison:
        return comparisonNode(p);
    case Predicate::Kind::conjunction:
        return groupFor(GroupKind::all, p.subpredicates(), depth);
    case Predicate::Kind::disjunction:
        return groupFor(GroupKind::any, p.subpredicates(), depth);
    case Predicate::Kind::negation: {
        const Predicate& inner = p.subpredicates().front();
        if (inner.kind() == Predicate::Kind::disjunction) return groupFor(GroupKind::none, inner.subpredicates(), depth);
        return groupFor(GroupKind::none, {inner}, depth);
    }
    case Predicate::Kind::constant:
        return groupFor(p.constantValue() ? GroupKind::all : GroupKind::any, {}, depth);
    }
    return groupFor(GroupKind::any, {}, depth);
}

// The root always is a group: a lone comparison sits in an "All" group.
std::unique_ptr<Node> rootFor(const std::optional<Predicate>& p)
{
    if (!p) return groupFor(GroupKind::any, {}, 0);
    if (p->kind() == Predicate::Kind::comparison) return groupFor(GroupKind::all, {*p}, 0);
    return nodeFor(*p, 0);
}

// The predicate of a node; an error names what is wrong.
std::optional<Predicate> predicateOf(const Node& n, QString* error)
{
    if (!n.isGroup) {
        if (n.value.isEmpty()) {
            *error = L("Every condition needs a text.", "Grouping List: Rule editor: Warning for a condition without text.");
            return std::nullopt;
        }
        Predicate p = Predicate::comparison(n.field, n.op, n.value, n.options);
        if (!p.isValid()) {
            *error = L("The pattern is not a valid regular expression.",
                       "Grouping List: Rule editor: Warning for a MATCHES pattern that does not compile.");
            return std::nullopt;
        }
        return p;
    }
    std::vector<Predicate> members;
    for (const auto& c : n.children) {
        auto p = predicateOf(*c, error);
        if (!p) return std::nullopt;
        members.push_back(*p);
    }
    switch (n.group) {
    case GroupKind::all:
        return members.size() == 1 ? members.front() : Predicate::andPredicate(members);
    case GroupKind::any:
        return members.size() == 1 ? members.front() : Predicate::orPredicate(members);
    case GroupKind::none:
        return Predicate::notPredicate(members.size() == 1 ? members.front() : Predicate::orPredicate(members));
    }
    return std::nullopt;
}

QString fieldTitle(PredicateField field)
{
    switch (field) {
    case PredicateField::applicationBundleIdentifier:
        return L("App Identifier", "Grouping List: Rule editor: Field name.");
    case PredicateField::applicationTitle:
        return L("App Name", "Grouping List: Rule editor: Field name.");
    case PredicateField::applicationExecutable:
        return L("App Executable", "Grouping List: Rule editor: Field name.");
    case PredicateField::windowTitle:
        return L("Window Title", "Grouping List: Rule editor: Field name.");
    case PredicateField::documentTitle:
        return L("Document Title", "Grouping List: Rule editor: Field name.");
    case PredicateField::documentPath:
        return L("Document Path", "Grouping List: Rule editor: Field name.");
    case PredicateField::url:
        return L("Web Address", "Grouping List: Rule editor: Field name.");
    case PredicateField::pathComponents:
        return L("Path Component", "Grouping List: Rule editor: Field name.");
    }
    return QString();
}

const std::vector<std::pair<PredicateOperator, QString>>& operators()
{
    static const std::vector<std::pair<PredicateOperator, QString>> list = {
        {PredicateOperator::contains, L("contains", "Grouping List: Rule editor: Operator.")},
        {PredicateOperator::equals, L("is", "Grouping List: Rule editor: Operator.")},
        {PredicateOperator::beginsWith, L("begins with", "Grouping List: Rule editor: Operator.")},
        {PredicateOperator::endsWith, L("ends with", "Grouping List: Rule editor: Operator.")},
        {PredicateOperator::matches, L("matches", "Grouping List: Rule editor: Operator.")},
    };
    return list;
}

}  // namespace

struct PredicateEditorViewController::Rows {
    std::unique_ptr<Node> root;
    QWidget* rowsHost = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    QPlainTextEdit* text = nullptr;
    QToolButton* modeButton = nullptr;
};

PredicateEditorViewController::PredicateEditorViewController(std::shared_ptr<PotentiallyMutableDatabase> db)
    : m_db(std::move(db)), m_rows(std::make_unique<Rows>())
{
    m_warningLabel = new QLabel;
    m_warningLabel->setObjectName(QStringLiteral("PredicateEditorWarning"));
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_warningLabel->hide();
    m_rows->root = rootFor(std::nullopt);
}

PredicateEditorViewController::~PredicateEditorViewController()
{
    // The host owns the label once it placed it; a label nobody placed goes here.
    if (m_warningLabel && !m_warningLabel->parent()) delete m_warningLabel.data();
}

void PredicateEditorViewController::setPredicateHolder(std::shared_ptr<PredicateHolder> holder)
{
    m_holder = std::move(holder);
    refreshRowTemplates();
}

void PredicateEditorViewController::refreshRowTemplates()
{
    m_lastValid = m_holder ? m_holder->predicate() : std::nullopt;
    m_rows->root = rootFor(m_lastValid);
    if (m_invalid) {
        m_invalid = false;
        if (onValidityChanged) onValidityChanged(false);
    }
    if (m_warningLabel) {
        m_warningLabel->clear();
        m_warningExcerpt.clear();
        m_warningLabel->hide();
    }
    rebuild();
}

void PredicateEditorViewController::setMode(Mode mode)
{
    if (mode == m_mode) return;
    // Leaving the text with an invalid rule shows the last valid one.
    if (m_invalid) revertToLastValidRule();
    m_mode = mode;
    rebuild();
}

std::optional<Predicate> PredicateEditorViewController::shownPredicate() const
{
    if (m_invalid) return std::nullopt;
    return m_lastValid;
}

void PredicateEditorViewController::revertToLastValidRule()
{
    m_rows->root = rootFor(m_lastValid);
    m_invalid = false;
    if (m_warningLabel) {
        m_warningLabel->clear();
        m_warningExcerpt.clear();
        m_warningLabel->hide();
    }
    rebuild();
    if (onValidityChanged) onValidityChanged(false);
}

QString PredicateEditorViewController::ruleText() const
{
    if (m_rows->text) return m_rows->text->toPlainText();
    return m_lastValid ? m_lastValid->format() : QString();
}

void PredicateEditorViewController::setRuleText(const QString& text)
{
    setMode(Mode::text);
    loadViewIfNeeded();
    if (m_rows->text) m_rows->text->setPlainText(text);
}

void PredicateEditorViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("PredicateEditor"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(L("Rule", "Grouping List: Rule editor: Title above the rule.")));
    bar->addStretch(1);
    m_rows->modeButton = new QToolButton;
    m_rows->modeButton->setCheckable(true);
    m_rows->modeButton->setText(L("Edit as Text", "Grouping List: Rule editor: Button that switches to the text form."));
    QObject::connect(m_rows->modeButton, &QToolButton::toggled, this,
                     [this](bool on) { setMode(on ? Mode::text : Mode::rows); });
    bar->addWidget(m_rows->modeButton);
    layout->addLayout(bar);
    m_rows->rowsHost = new QWidget;
    m_rows->rowsLayout = new QVBoxLayout(m_rows->rowsHost);
    m_rows->rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rows->rowsLayout->setSpacing(2);
    layout->addWidget(m_rows->rowsHost);
    m_rows->text = new QPlainTextEdit;
    m_rows->text->setObjectName(QStringLiteral("PredicateEditorText"));
    m_rows->text->setMinimumHeight(60);
    QObject::connect(m_rows->text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating) textChanged();
    });
    layout->addWidget(m_rows->text);
    setView(view);
    rebuild();
}

void PredicateEditorViewController::rebuild()
{
    if (!isViewLoaded() || !m_rows->rowsLayout) return;
    ++m_updating;
    m_rows->modeButton->setChecked(m_mode == Mode::text);
    m_rows->text->setVisible(m_mode == Mode::text);
    m_rows->rowsHost->setVisible(m_mode == Mode::rows);
    if (m_mode == Mode::text && !m_invalid) m_rows->text->setPlainText(m_lastValid ? m_lastValid->format() : QString());
    while (QLayoutItem* item = m_rows->rowsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    std::function<void(Node&, Node*, int)> add = [&](Node& node, Node* parent, int depth) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(depth * 16, 0, 0, 0);
        h->setSpacing(4);
        if (node.isGroup) {
            auto* kind = new QComboBox;
            kind->addItem(L("All", "Grouping List: Rule editor: Group of conditions that must all hold."));
            kind->addItem(L("Any", "Grouping List: Rule editor: Group of conditions of which one must hold."));
            kind->addItem(L("None", "Grouping List: Rule editor: Group of conditions of which none may hold."));
            kind->setCurrentIndex(int(node.group));
            QObject::connect(kind, &QComboBox::currentIndexChanged, this, [this, &node](int i) {
                node.group = GroupKind(i);
                rowsChanged();
            });
            h->addWidget(kind);
            h->addWidget(new QLabel(L("of the following are true", "Grouping List: Rule editor: After the group's kind.")));
            h->addStretch(1);
            auto* addRule = new QToolButton;
            addRule->setText(QStringLiteral("+"));
            addRule->setToolTip(L("Add Condition", "Grouping List: Rule editor: Tool tip of the button adding a condition."));
            QObject::connect(addRule, &QToolButton::clicked, this, [this, &node] {
                auto c = std::make_unique<Node>();
                c->isGroup = false;
                node.children.push_back(std::move(c));
                rowsChanged();
                rebuild();
            });
            h->addWidget(addRule);
            if (depth + 1 < Predicate::maximumDepth - 1) {
                auto* addGroup = new QToolButton;
                addGroup->setText(QStringLiteral("…"));
                addGroup->setToolTip(L("Add Group", "Grouping List: Rule editor: Tool tip of the button adding a group."));
                QObject::connect(addGroup, &QToolButton::clicked, this, [this, &node] {
                    auto g = std::make_unique<Node>();
                    g->group = GroupKind::any;
                    node.children.push_back(std::move(g));
                    rowsChanged();
                    rebuild();
                });
                h->addWidget(addGroup);
            }
        } else {
            auto* field = new QComboBox;
            for (PredicateField f : allPredicateFields()) field->addItem(fieldTitle(f), int(f));
            field->setCurrentIndex(field->findData(int(node.field)));
            QObject::connect(field, &QComboBox::currentIndexChanged, this, [this, &node, field](int) {
                node.field = PredicateField(field->currentData().toInt());
                rowsChanged();
            });
            h->addWidget(field);
            auto* op = new QComboBox;
            for (const auto& [o, title] : operators()) op->addItem(title, int(o));
            op->setCurrentIndex(op->findData(int(node.op)));
            QObject::connect(op, &QComboBox::currentIndexChanged, this, [this, &node, op](int) {
                node.op = PredicateOperator(op->currentData().toInt());
                rowsChanged();
            });
            h->addWidget(op);
            auto* value = new QLineEdit(node.value);
            value->setObjectName(QStringLiteral("PredicateEditorValue"));
            QObject::connect(value, &QLineEdit::textEdited, this, [this, &node](const QString& text) {
                node.value = text;
                rowsChanged();
            });
            h->addWidget(value, 1);
            auto* c = new QCheckBox(QStringLiteral("Aa"));
            c->setToolTip(L("Ignore Case", "Grouping List: Rule editor: Option."));
            c->setChecked(node.options.caseInsensitive);
            QObject::connect(c, &QCheckBox::toggled, this, [this, &node](bool on) {
                node.options.caseInsensitive = on;
                rowsChanged();
            });
            h->addWidget(c);
            auto* d = new QCheckBox(QStringLiteral("ä"));
            d->setToolTip(L("Ignore Accents", "Grouping List: Rule editor: Option."));
            d->setChecked(node.options.diacriticInsensitive);
            QObject::connect(d, &QCheckBox::toggled, this, [this, &node](bool on) {
                node.options.diacriticInsensitive = on;
                rowsChanged();
            });
            h->addWidget(d);
        }
        if (parent) {
            auto* remove = new QToolButton;
            remove->setText(QStringLiteral("−"));
            remove->setToolTip(L("Remove", "Grouping List: Rule editor: Tool tip of the button removing a row."));
            QObject::connect(remove, &QToolButton::clicked, this, [this, parent, &node] {
                auto& list = parent->children;
                list.erase(std::remove_if(list.begin(), list.end(), [&](const std::unique_ptr<Node>& n) { return n.get() == &node; }),
                           list.end());
                rowsChanged();
                rebuild();
            });
            h->addWidget(remove);
        }
        m_rows->rowsLayout->addWidget(row);
        for (auto& child : node.children) add(*child, &node, depth + 1);
    };
    add(*m_rows->root, nullptr, 0);
    --m_updating;
}

void PredicateEditorViewController::rowsChanged()
{
    if (m_updating) return;
    QString error;
    const Node& root = *m_rows->root;
    // An empty top group stands for no rule.
    if (root.isGroup && root.children.empty()) {
        accept(std::nullopt);
        return;
    }
    auto p = predicateOf(root, &error);
    if (!p) {
        showInvalid(error);
        return;
    }
    if (p->depth() > Predicate::maximumDepth) {
        showInvalid(L("The rule is nested too deeply.", "Grouping List: Rule editor: Warning for a rule nested too deeply."));
        return;
    }
    accept(p);
}

void PredicateEditorViewController::textChanged()
{
    const QString text = m_rows->text->toPlainText();
    if (text.trimmed().isEmpty()) {
        accept(std::nullopt);
        return;
    }
    QString error;
    qsizetype offset = -1;
    auto p = Predicate::parse(text, &error, &offset);
    if (!p) {
        showInvalid(error.isEmpty() ? L("The rule cannot be read.", "Grouping List: Rule editor: Warning for a rule text that does not parse.")
                                    : error,
                    caretExcerpt(text, offset));
        return;
    }
    accept(p);
}

QString PredicateEditorViewController::caretExcerpt(const QString& text, qsizetype offset)
{
    if (offset < 0 || offset > text.size()) return {};
    // The line holding the offset.
    qsizetype start = offset;
    while (start > 0 && text.at(start - 1) != QLatin1Char('\n') && text.at(start - 1) != QLatin1Char('\r')) --start;
    qsizetype end = offset;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r')) ++end;
    // At most this many characters on either side of the caret.
    constexpr qsizetype context = 40;
    const bool cutBefore = offset - start > context;
    const bool cutAfter = end - offset > context;
    const qsizetype from = cutBefore ? offset - context : start;
    const qsizetype to = cutAfter ? offset + context : end;
    QString line = text.mid(from, to - from);
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    qsizetype column = offset - from;
    const QString ellipsis = QStringLiteral("\u2026");
    if (cutBefore) {
        line.prepend(ellipsis);
        column += ellipsis.size();
    }
    if (cutAfter) line.append(ellipsis);
    return line + QLatin1Char('\n') + QString(column, QLatin1Char(' ')) + QLatin1Char('^');
}

void PredicateEditorViewController::accept(const std::optional<Predicate>& predicate)
{
    const bool wasInvalid = m_invalid;
    m_invalid = false;
    if (m_warningLabel) {
        m_warningLabel->clear();
        m_warningExcerpt.clear();
        m_warningLabel->hide();
    }
    if (m_mode == Mode::text) {
        // Keep the rows current for when the user switches back.
        m_rows->root = rootFor(predicate);
    }
    const bool changed = predicate != m_lastValid;
    m_lastValid = predicate;
    if (changed && m_holder) m_holder->setPredicate(predicate);
    if (wasInvalid && onValidityChanged) onValidityChanged(false);
}

void PredicateEditorViewController::showInvalid(const QString& message, const QString& excerpt)
{
    const bool wasInvalid = m_invalid;
    m_invalid = true;
    m_warningExcerpt = excerpt;
    if (m_warningLabel) {
        if (excerpt.isEmpty()) {
            m_warningLabel->setTextFormat(Qt::PlainText);
            m_warningLabel->setText(message);
        } else {
            // The excerpt in a fixed-width font, so that the caret stands
            // under its character.
            m_warningLabel->setTextFormat(Qt::RichText);
            m_warningLabel->setText(message.toHtmlEscaped() +
                                    QStringLiteral("<pre style=\"margin: 2px 0 0 0; font-family: monospace;\">") +
                                    excerpt.toHtmlEscaped() + QStringLiteral("</pre>"));
        }
        m_warningLabel->show();
    }
    if (!wasInvalid && onValidityChanged) onValidityChanged(true);
}
