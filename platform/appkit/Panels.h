#pragma once

// Open and save panels (NSOpenPanel, NSSavePanel), shown modally or as a
// sheet of a window.
//
// As with alerts (appkit/Alert.h) every panel goes through the installed
// PanelPresenter: the programs use the built-in one (a QFileDialog); tests
// install a ScriptedPanelResponder that answers from a queue (a response
// and the chosen URLs) and records what was shown, so no test waits on a
// real dialog.
//
// Main thread only.

#include "appkit/AppKitTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QWidget;

class SavePanel {
public:
    using Completion = std::function<void(ModalResponse response)>;

    SavePanel() = default;
    virtual ~SavePanel() = default;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    // The confirm button's title (empty: the dialog's own).
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt) { m_prompt = prompt; }
    QString nameFieldStringValue() const { return m_name; }
    void setNameFieldStringValue(const QString& name) { m_name = name; }
    QUrl directoryURL() const { return m_directory; }
    void setDirectoryURL(const QUrl& url) { m_directory = url; }
    // File name extensions without the dot ("csv", "xlsx"); empty: any.
    QStringList allowedFileExtensions() const { return m_extensions; }
    void setAllowedFileExtensions(const QStringList& extensions) { m_extensions = extensions; }
    bool canCreateDirectories() const { return m_canCreateDirectories; }
    void setCanCreateDirectories(bool can) { m_canCreateDirectories = can; }
    bool showsHiddenFiles() const { return m_showsHiddenFiles; }
    void setShowsHiddenFiles(bool shows) { m_showsHiddenFiles = shows; }

    virtual bool isOpenPanel() const { return false; }

    // The chosen file once the panel ended with OK (for an open panel the
    // first of `URLs()`).
    QUrl URL() const { return m_urls.isEmpty() ? QUrl() : m_urls.first(); }
    QList<QUrl> URLs() const { return m_urls; }
    // Presenters: the chosen files.
    void setChosenURLs(const QList<QUrl>& urls) { m_urls = urls; }

    // NSModalResponseOK or NSModalResponseCancel.
    ModalResponse runModal();
    // As a sheet of `window` (modally when null); the completion runs on the
    // main queue. The panel is shared so that it outlives the call.
    static void beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion);

private:
    QString m_title;
    QString m_message;
    QString m_prompt;
    QString m_name;
    QUrl m_directory;
    QStringList m_extensions;
    bool m_canCreateDirectories = true;
    bool m_showsHiddenFiles = false;
    QList<QUrl> m_urls;
};

class OpenPanel : public SavePanel {
public:
    bool isOpenPanel() const override { return true; }

    bool canChooseFiles() const { return m_canChooseFiles; }
    void setCanChooseFiles(bool can) { m_canChooseFiles = can; }
    bool canChooseDirectories() const { return m_canChooseDirectories; }
    void setCanChooseDirectories(bool can) { m_canChooseDirectories = can; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }

private:
    bool m_canChooseFiles = true;
    bool m_canChooseDirectories = false;
    bool m_allowsMultipleSelection = false;
};

class PanelPresenter {
public:
    using Completion = SavePanel::Completion;
    virtual ~PanelPresenter() = default;

    // Shows `panel` modally; sets its chosen URLs; answers the response.
    virtual ModalResponse runModal(SavePanel& panel, QWidget* parent) = 0;
    // As a sheet; calls `completion` on the main thread once answered. The
    // default runs it modally and hands the answer on through the main queue.
    virtual void beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion);

    static std::shared_ptr<PanelPresenter> current();
    // Null puts the built-in file dialog back.
    static void install(std::shared_ptr<PanelPresenter> presenter);
};

// The programs' presenter: a QFileDialog. Without a QApplication nothing can
// be shown: the panel is logged and cancelled.
class FileDialogPanelPresenter final : public PanelPresenter {
public:
    ModalResponse runModal(SavePanel& panel, QWidget* parent) override;
    void beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion) override;
};

// The tests' presenter: answers from a queue and records each panel as
// shown. A panel without a scripted answer is cancelled and counted in
// `unexpectedPanels`. An open panel answered with URLs it could not choose
// (folders while it only chooses files, several without multiple selection)
// is counted too and gets the ones it could.
class ScriptedPanelResponder final : public PanelPresenter {
public:
    struct Shown {
        bool openPanel = false;
        QString title;
        QString message;
        QString prompt;
        QString nameFieldStringValue;
        QStringList allowedFileExtensions;
        bool canChooseFiles = false;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        bool asSheet = false;
        ModalResponse response = NSModalResponseCancel;
    };

    void enqueue(ModalResponse response, QList<QUrl> urls = {}) { m_answers.push_back({response, std::move(urls)}); }
    ModalResponse runModal(SavePanel& panel, QWidget* parent) override;
    void beginSheet(const std::shared_ptr<SavePanel>& panel, QWidget* window, Completion completion) override;

    const QList<Shown>& shown() const { return m_shown; }
    int unexpectedPanels() const { return m_unexpected; }
    int pendingAnswers() const { return int(m_answers.size()); }

private:
    struct Answer {
        ModalResponse response;
        QList<QUrl> urls;
    };
    ModalResponse answer(SavePanel& panel, bool asSheet);

    std::deque<Answer> m_answers;
    QList<Shown> m_shown;
    int m_unexpected = 0;
};

class ScopedPanelPresenter {
public:
    explicit ScopedPanelPresenter(std::shared_ptr<PanelPresenter> presenter);
    ~ScopedPanelPresenter();
    ScopedPanelPresenter(const ScopedPanelPresenter&) = delete;
    ScopedPanelPresenter& operator=(const ScopedPanelPresenter&) = delete;

private:
    std::shared_ptr<PanelPresenter> m_previous;
};
