#pragma once

// The one way errors reach the user: `ErrorLogger::presentErrorOnMainThread`
// logs the error and shows it as an alert on the main thread (from any
// thread), and `presentUnanticipatedError` wraps an error nobody expected in
// an alert that names the source file and line it came from.
//
// The alerts go through the installed AlertPresenter (appkit/Alert.h), so
// tests script them.

#include "appkit/Alert.h"

#include <QString>

#include <exception>
#include <functional>

namespace ErrorLogger {

// Logs `error`, then shows it modally on the main thread: at once when
// called there; from another thread queued to the main thread, and with
// `synchronous` the caller waits until the alert was answered.
void presentErrorOnMainThread(const PresentableError& error, bool synchronous = false);

// The error shown for a failure nobody anticipated: "An unexpected error
// occurred." with the error's own description, the source file's name and
// the line in its informative text.
PresentableError unanticipatedError(const QString& description, const QString& file, int line);

// Presents `unanticipatedError(...)` on the main thread (not waiting).
void presentUnanticipatedError(const QString& description, const QString& file, int line);

// Runs `body`; an exception it throws is presented as an unanticipated
// error naming `file` and `line`. Answers whether `body` finished.
bool performOrPresentUnanticipatedError(const QString& file, int line, const std::function<void()>& body);

}  // namespace ErrorLogger

// The caller's file and line.
#define HALVIK_PRESENT_UNANTICIPATED(description) \
    ErrorLogger::presentUnanticipatedError((description), QStringLiteral(__FILE__), __LINE__)
