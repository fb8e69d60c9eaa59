#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace hx::test {

// The one QApplication of a widget test binary, made on first use (never at static initialisation, so that
// test discovery needs no display).
QApplication& EnsureApp();

// Runs fn on the first modal dialog that opens after the call (polling every 10 ms, giving up after 5 s), so
// a test never waits for a human.
void OnNextModal(std::function<void(QWidget*)> fn);

}  // namespace hx::test
