#pragma once

// A desktop provider that forwards every call to another one and keeps each
// call as a closure, so that the same provider reads can be played again
// later straight against the inner provider. Replaying the reads of one
// sample measures what the provider itself costs, apart from the code that
// decided to make those reads.

#include "simulator/Desktop.h"

#include <functional>
#include <memory>
#include <vector>

class RecordingDesktop final : public DesktopProvider {
public:
    using Call = std::function<void(DesktopProvider&)>;

    explicit RecordingDesktop(std::shared_ptr<DesktopProvider> inner) : m_inner(std::move(inner)) {}

    void setRecording(bool recording) { m_recording = recording; }
    const std::vector<Call>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

    QString kind() const override { return m_inner->kind(); }

    QList<DesktopApplicationInfo> runningApplications() const override
    {
        record([](DesktopProvider& p) { (void)p.runningApplications(); });
        return m_inner->runningApplications();
    }
    std::optional<DesktopApplicationInfo> application(pid_t pid) const override
    {
        record([pid](DesktopProvider& p) { (void)p.application(pid); });
        return m_inner->application(pid);
    }
    std::optional<pid_t> frontmostApplication() const override
    {
        record([](DesktopProvider& p) { (void)p.frontmostApplication(); });
        return m_inner->frontmostApplication();
    }
    // Side effects are forwarded but never replayed.
    bool activateApplication(pid_t pid) override { return m_inner->activateApplication(pid); }
    bool hideApplication(pid_t pid, bool hidden) override { return m_inner->hideApplication(pid, hidden); }
    bool terminateApplication(pid_t pid, bool force) override { return m_inner->terminateApplication(pid, force); }
    std::optional<QString> bundlePathForBundleIdentifier(const QString& bundleIdentifier) const override
    {
        record([bundleIdentifier](DesktopProvider& p) { (void)p.bundlePathForBundleIdentifier(bundleIdentifier); });
        return m_inner->bundlePathForBundleIdentifier(bundleIdentifier);
    }
    bool openURL(const QUrl& url) override { return m_inner->openURL(url); }
    void revealInFileManager(const QList<QUrl>& urls) override { m_inner->revealInFileManager(urls); }
    std::optional<pid_t> openApplication(const QString& bundlePath, const QStringList& arguments,
                                         bool activates) override
    {
        return m_inner->openApplication(bundlePath, arguments, activates);
    }

    QList<DesktopScreenInfo> screens() const override
    {
        record([](DesktopProvider& p) { (void)p.screens(); });
        return m_inner->screens();
    }
    double secondsSinceLastUserInput() const override
    {
        record([](DesktopProvider& p) { (void)p.secondsSinceLastUserInput(); });
        return m_inner->secondsSinceLastUserInput();
    }

    bool isProcessTrusted(bool prompt) override
    {
        if (!prompt) record([](DesktopProvider& p) { (void)p.isProcessTrusted(false); });
        return m_inner->isProcessTrusted(prompt);
    }
    AXUIElement applicationElement(pid_t pid) override
    {
        record([pid](DesktopProvider& p) { (void)p.applicationElement(pid); });
        return m_inner->applicationElement(pid);
    }
    AXUIElement systemWideElement() override
    {
        record([](DesktopProvider& p) { (void)p.systemWideElement(); });
        return m_inner->systemWideElement();
    }
    AXError copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value) override
    {
        record([element, attribute](DesktopProvider& p) {
            AXValue v;
            (void)p.copyAttributeValue(element, attribute, &v);
        });
        return m_inner->copyAttributeValue(element, attribute, value);
    }
    AXError copyAttributeNames(const AXUIElement& element, QStringList* names) override
    {
        record([element](DesktopProvider& p) {
            QStringList n;
            (void)p.copyAttributeNames(element, &n);
        });
        return m_inner->copyAttributeNames(element, names);
    }
    AXError attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count) override
    {
        record([element, attribute](DesktopProvider& p) {
            std::int64_t c = 0;
            (void)p.attributeValueCount(element, attribute, &c);
        });
        return m_inner->attributeValueCount(element, attribute, count);
    }
    AXError isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable) override
    {
        record([element, attribute](DesktopProvider& p) {
            bool s = false;
            (void)p.isAttributeSettable(element, attribute, &s);
        });
        return m_inner->isAttributeSettable(element, attribute, settable);
    }
    AXError setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value) override
    {
        return m_inner->setAttributeValue(element, attribute, value);
    }
    AXError copyActionNames(const AXUIElement& element, QStringList* names) override
    {
        record([element](DesktopProvider& p) {
            QStringList n;
            (void)p.copyActionNames(element, &n);
        });
        return m_inner->copyActionNames(element, names);
    }
    AXError copyActionDescription(const AXUIElement& element, const QString& action, QString* description) override
    {
        record([element, action](DesktopProvider& p) {
            QString d;
            (void)p.copyActionDescription(element, action, &d);
        });
        return m_inner->copyActionDescription(element, action, description);
    }
    AXError performAction(const AXUIElement& element, const QString& action) override
    {
        return m_inner->performAction(element, action);
    }
    AXError elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element) override
    {
        record([application, x, y](DesktopProvider& p) {
            AXUIElement e;
            (void)p.elementAtPosition(application, x, y, &e);
        });
        return m_inner->elementAtPosition(application, x, y, element);
    }
    AXError pidOfElement(const AXUIElement& element, pid_t* pid) override
    {
        record([element](DesktopProvider& p) {
            pid_t q = 0;
            (void)p.pidOfElement(element, &q);
        });
        return m_inner->pidOfElement(element, pid);
    }
    AXError setMessagingTimeout(const AXUIElement& element, float seconds) override
    {
        return m_inner->setMessagingTimeout(element, seconds);
    }

    QList<WindowListEntry> windowList() const override
    {
        record([](DesktopProvider& p) { (void)p.windowList(); });
        return m_inner->windowList();
    }
    bool screenCaptureAccess() const override
    {
        record([](DesktopProvider& p) { (void)p.screenCaptureAccess(); });
        return m_inner->screenCaptureAccess();
    }
    bool requestScreenCaptureAccess() override { return m_inner->requestScreenCaptureAccess(); }

    bool canOpenPreferenceDomain(const QString& domain) const override
    {
        record([domain](DesktopProvider& p) { (void)p.canOpenPreferenceDomain(domain); });
        return m_inner->canOpenPreferenceDomain(domain);
    }
    std::optional<QVariant> preferenceValue(const QString& domain, const QString& key) const override
    {
        record([domain, key](DesktopProvider& p) { (void)p.preferenceValue(domain, key); });
        return m_inner->preferenceValue(domain, key);
    }
    bool setPreferenceValue(const QString& domain, const QString& key, const QVariant& value) override
    {
        return m_inner->setPreferenceValue(domain, key, value);
    }
    bool synchronizePreferenceDomain(const QString& domain) override
    {
        return m_inner->synchronizePreferenceDomain(domain);
    }

private:
    void record(Call call) const
    {
        if (m_recording) m_calls.push_back(std::move(call));
    }

    std::shared_ptr<DesktopProvider> m_inner;
    bool m_recording = false;
    mutable std::vector<Call> m_calls;
};
