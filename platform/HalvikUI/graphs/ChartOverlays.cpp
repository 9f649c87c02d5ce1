#include "HalvikUI/graphs/ChartOverlays.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/GraphValues.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Layout.h"
#include "foundation/Localization.h"

#include <QEvent>
#include <QPainter>
#include <QMouseEvent>
#include <QWidget>

#include <cmath>

const QString ChartOverlayHandler::disableOverlaysKey = QStringLiteral("ChartOverlayHandler.disableOverlays");

// ---- ChartOverlayHandler ----

ChartOverlayHandler::ChartOverlayHandler() : m_isEnabled(!DatabaseWrapper::usingSampleData()) {}

ChartOverlayHandler::~ChartOverlayHandler()
{
    cancelPendingCloses();
    removeTracking();
    if (m_popover) m_popover->close();
}

void ChartOverlayHandler::removeTracking()
{
    if (m_tracking && m_chartView) m_chartView->removeEventFilter(this);
    m_tracking = false;
}

void ChartOverlayHandler::updateTrackingArea(charts::ChartView* chartView)
{
    removeTracking();
    m_chartView = chartView;
    if (!m_isEnabled || !chartView) return;
    if (MainAppPreferences::sharedInstance().getBool(disableOverlaysKey).value_or(false)) return;
    chartView->setMouseTracking(true);
    chartView->installEventFilter(this);
    m_tracking = true;
}

bool ChartOverlayHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chartView.data() || !m_tracking) return false;
    const bool active = m_chartView->window() && m_chartView->window()->isActiveWindow();
    switch (event->type()) {
    case QEvent::Enter:
        if (active) mouseEntered(static_cast<QEnterEvent*>(event)->position());
        break;
    case QEvent::MouseMove:
        if (active) mouseMoved(static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::Leave:
        if (active) mouseExited();
        break;
    default:
        break;
    }
    return false;
}

void ChartOverlayHandler::closeLater()
{
    QPointer<ChartOverlayHandler> self(this);
    auto handle = std::make_shared<ScheduledJobHandle>();
    *handle = Scheduler::shared().schedule(SchedulerLane::main(), closeDelay, [self, handle] {
        if (!self) return;
        std::erase(self->m_pendingCloses, *handle);
        self->closePopover();
    });
    m_pendingCloses.push_back(*handle);
}

void ChartOverlayHandler::cancelPendingCloses()
{
    for (const ScheduledJobHandle& job : m_pendingCloses)
        if (job) job->cancel();
    m_pendingCloses.clear();
}

void ChartOverlayHandler::closePopover()
{
    m_overlayController.reset();
    if (m_popover) m_popover->close();
    m_popover.reset();
}

void ChartOverlayHandler::showOverlay(QPointF point)
{
    charts::ChartView* view = m_chartView.data();
    if (!view) return closeLater();
    const charts::ChartDataPointer& data = view->data();
    if (!data) return closeLater();
    const std::optional<charts::Highlight> highlight = view->highlightAt(point);
    if (!highlight) return closeLater();
    charts::ChartDataSet* dataSet = data->dataSet(highlight->dataSetIndex);
    if (!dataSet) return closeLater();
    const charts::ChartEntryPointer entry = data->entryForHighlight(*highlight);
    if (!entry) return closeLater();

    auto* barView = dynamic_cast<charts::BarChartView*>(view);
    auto barEntry = std::dynamic_pointer_cast<charts::BarEntry>(entry);
    auto* pieView = dynamic_cast<charts::PieChartView*>(view);
    QRectF anchor;
    if (barView && barEntry) {
        anchor = barView->barBounds(barEntry.get());
        if (anchor.height() < 0) return closeLater();
        // Room above the bar for its value label (y grows downward here).
        anchor.setTop(anchor.top() - 24);
        if (anchor.width() == 0) anchor.setWidth(1);
        if (anchor.height() == 0) anchor.setHeight(1);
    } else if (pieView) {
        anchor = QRectF(pieView->markerPosition(*highlight), QSizeF(1, 1));
    } else {
        return closeLater();
    }
    const QRect rect(int(std::floor(anchor.x())), int(std::floor(anchor.y())), int(std::floor(anchor.width())),
                     int(std::floor(anchor.height())));

    cancelPendingCloses();
    if (m_popover) m_popover->close();
    if (!m_overlayController) m_overlayController = std::make_shared<ChartOverlayViewController>();

    // Fill the content first, so the popover opens at its size.
    auto* barSet = dynamic_cast<charts::BarChartDataSet*>(dataSet);
    auto pieEntry = std::dynamic_pointer_cast<charts::PieEntry>(entry);
    auto* pieData = dynamic_cast<charts::PieChartData*>(data.get());
    if (barView && barEntry && barSet) m_overlayController->show(barEntry, *barSet, *highlight, &barView->xAxis());
    else if (pieEntry && dynamic_cast<charts::PieChartDataSet*>(dataSet) && pieData)
        m_overlayController->show(pieEntry, *pieData);

    auto popover = std::make_unique<Popover>();
    popover->setAnimates(false);
    popover->setBehavior(PopoverBehavior::transient);
    popover->setTransparentForInput(true);
    popover->setContentViewController(m_overlayController);
    popover->show(rect, view, RectEdge::maxY);
    m_popover = std::move(popover);
}

// ---- ChartOverlayViewController ----

ChartOverlayViewController::ChartOverlayViewController()
{
    titleLabel()->setFont(Appearance::fonts::popoverDateTitle());
}

bool ChartOverlayViewController::startRebuilding(const charts::ChartEntryPointer& entry)
{
    if (m_entry && m_entry == entry) return false;
    m_entry = entry;
    ++m_rebuilds;
    StackView* stack = stackView();
    for (QWidget* view : stack->arrangedSubviews()) {
        stack->removeArrangedSubview(view);
        if (view == titleLabel()) view->hide();
        else view->deleteLater();
    }
    stack->setAlignment(LayoutAttribute::centerX);
    return true;
}

void ChartOverlayViewController::showTitle(const QString& title)
{
    if (title.isEmpty()) return;
    titleLabel()->setText(title);
    titleLabel()->show();
    stackView()->addArrangedSubview(titleLabel());
    stackView()->setCustomSpacing(12, titleLabel());
}

void ChartOverlayViewController::addValueRow(const QString& title, const QString& value)
{
    if (value.isEmpty()) return;
    StackViewRow* valueRow = row(QStringLiteral("total"));
    valueRow->titleLabel()->setText(title);
    valueRow->setValue(value);
    const QList<QWidget*> arranged = stackView()->arrangedSubviews();
    if (!arranged.isEmpty()) stackView()->setCustomSpacing(8, arranged.last());
    stackView()->addArrangedSubview(valueRow);
}

void ChartOverlayViewController::show(const std::shared_ptr<charts::BarEntry>& barEntry,
                                      const charts::BarChartDataSet& dataSet, const charts::Highlight& highlight,
                                      const charts::XAxis* xAxis)
{
    if (!barEntry || !startRebuilding(barEntry)) return;
    if (xAxis && xAxis->hasCustomValueFormatter()) showTitle(xAxis->valueFormatter()->text(barEntry->x, nullptr));

    std::shared_ptr<const charts::ValueFormatter> formatter = dataSet.valueFormatter();
    if (dynamic_cast<const DurationValueFormatter*>(formatter.get()))
        formatter = std::make_shared<DurationValueFormatter>(false);
    const bool stacked = barEntry->isStacked();
    addValueRow(stacked ? L("Total:", "Chart Overlay: Label for a bar chart overlay total.")
                        : L("Value:", "Chart Overlay: Label for a bar chart overlay value."),
                formatter->text(barEntry->y, barEntry.get(), highlight.dataSetIndex, nullptr));
    if (!stacked) return;

    stackView()->setAlignment(LayoutAttribute::left);
    const auto* withImages = dynamic_cast<const BarChartDataSetWithImages*>(&dataSet);
    const auto& values = barEntry->yValues();
    for (size_t i = 0; i < values.size(); ++i) {
        if (!(values[i] > 0)) continue;
        const QString text = formatter->text(values[i], barEntry.get(), highlight.dataSetIndex, nullptr);
        if (text.isEmpty()) continue;
        const QString label = int(i) < dataSet.stackLabels.size() ? dataSet.stackLabels[int(i)] : QString();
        StackViewRow* part = row(label + QStringLiteral(":"));
        std::vector<QImage> images{
            ColorDrawingHelper::imageWithDotOf(desaturated(dataSet.color(int(i)), 0.8), 24, 2)};
        if (withImages && i < withImages->images.size() && withImages->images[i]) {
            QImage icon = withImages->images[i]->scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon.setDevicePixelRatio(2);
            images.push_back(icon);
        }
        part->setValue(text, images);
        if (!part->imageViews().isEmpty()) part->imageViews().first()->setFixedWidth(16);
        const QList<QWidget*> arranged = stackView()->arrangedSubviews();
        if (!arranged.isEmpty()) stackView()->setCustomSpacing(4, arranged.last());
        stackView()->addArrangedSubview(part);
    }
    alignRowTitleLabels();
}

void ChartOverlayViewController::show(const std::shared_ptr<charts::PieEntry>& pieEntry, const charts::PieChartData& data)
{
    if (!pieEntry || !startRebuilding(pieEntry)) return;
    showTitle(pieEntry->label.value_or(QString()));
    // Without a positive sum there is no share to show.
    const double sum = data.valueSum();
    QString value;
    if (sum > 0 && std::isfinite(sum) && std::isfinite(pieEntry->y))
        value = QStringLiteral("%1 %").arg(int(std::trunc(pieEntry->y / sum * 100)));
    addValueRow(L("Value:", "Chart Overlay: Label for a bar chart overlay value."), value);
}

// ---- FrameObservingPieChartView ----

void FrameObservingPieChartView::notifyDataSetChanged()
{
    // The data set's values, colours and texts may have changed in place.
    ++m_dataGeneration;
    m_pictureKey.reset();
    m_picture = QImage();
    charts::PieChartView::notifyDataSetChanged();
}

void FrameObservingPieChartView::drawChart(QPainter& painter, const charts::ViewPort& viewPort) const
{
    const QTransform transform = painter.transform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Only the view's own painting at whole device pixels (a shared picture
    // is drawn at its own scale, and a turned or scaled painter would not
    // meet the picture's pixels).
    const bool onScreen = painter.device() == this && transform.type() <= QTransform::TxTranslate &&
                          std::abs(transform.dx() * ratio - std::round(transform.dx() * ratio)) < 1e-9 &&
                          std::abs(transform.dy() * ratio - std::round(transform.dy() * ratio)) < 1e-9;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!onScreen || pixels.isEmpty()) {
        ++m_chartDraws;
        charts::PieChartView::drawChart(painter, viewPort);
        return;
    }
    PictureKey key;
    key.dataGeneration = m_dataGeneration;
    key.pixels = pixels;
    key.devicePixelRatio = ratio;
    key.transform = transform;
    key.contentRect = viewPort.contentRect();
    key.highlight = highlighted();
    key.rotationAngle = rotationAngle;
    key.holeRadiusPercent = holeRadiusPercent;
    key.holeColor = holeColor.rgba();
    key.transparentCircleRadiusPercent = transparentCircleRadiusPercent;
    key.transparentCircleColor = transparentCircleColor.rgba();
    key.drawEntryLabels = drawEntryLabelsEnabled;
    key.entryLabelFont = entryLabelFont.key();
    if (!m_pictureKey || !(*m_pictureKey == key)) {
        ++m_chartDraws;
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter pictured(&picture);
            pictured.setRenderHints(painter.renderHints());
            pictured.setFont(painter.font());
            pictured.setPen(painter.pen());
            pictured.setBrush(painter.brush());
            pictured.setTransform(transform);
            charts::PieChartView::drawChart(pictured, viewPort);
        }
        m_picture = std::move(picture);
        m_pictureKey = key;
    }
    painter.save();
    // The picture holds the painter's translation already: copy it pixel
    // for pixel at the view's origin.
    painter.resetTransform();
    painter.drawImage(QPointF(0, 0), m_picture);
    painter.restore();
}
