#pragma once

#include "core/common/settings_file.h"
#include "gui/account/dialogs_controller.h"
#include "gui/account/login_controller.h"
#include "gui/app.h"
#include "gui/compose/texts_controller.h"
#include "gui/compose/variants_editor.h"
#include "gui/recipients/recipient_list.h"
#include "gui/recipients/recipients_controller.h"
#include "gui/runs/run_controller.h"
#include "gui/shell/desktop.h"
#include "gui/shell/main_window.h"
#include "gui/shell/shell.h"
#include "gui/shell/window_state.h"
#include "gui/sources/segment_source.h"
#include "gui/sources/sheet_source.h"
#include "gui/sources/sources_controller.h"
#include "gui/tables/dialog_page.h"
#include "gui/tables/tables_controller.h"
#include "gui/warmth/warmth_controller.h"
#include "support/fake_boxes.h"
#include "support/fake_time.h"
#include "support/temp_paths.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace marlinde::testing {

// Remembers what the window handed to the desktop.
class FakeDesktop final : public gui::Desktop
{
public:
    void open_link(const QString &link) override { links << link; }
    bool reveal_file(const QString &path) override
    {
        revealed << path;
        return reveals;
    }

    QStringList links;
    QStringList revealed;
    bool reveals = true; // false: a desktop without a file manager
};

// The real main window and its controller on a temporary data folder, with message boxes
// that answer from a script. Tests of the window derive from it.
class AppHarness : public ::testing::Test
{
protected:
    // Builds the window; the client factory and the run sleeper are optional.
    void start(account::ClientFactory factory = {}, Sleeper *sleeper = nullptr);

    template<typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QString log_text() const;
    QByteArray log_file() const;
    // The log file's lines without their time: "[warn] text", or the bare text of a plain line.
    QStringList log_records() const;
    // Waits until no task is under way, then lets the events it posted last arrive.
    void wait_idle(int timeout_ms = 15000);
    // Waits until the stored dialogs are read and shown (they are read on the worker).
    void wait_for_store(int timeout_ms = 15000);

    TempPaths temp;
    FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5))};
    FakeBoxes boxes;
    FakeDesktop desktop;
    // Where updates come from; the release address of the environment, a closed port, when empty.
    std::function<services::updates::Trust()> update_trust;
    // The keys the first-start wizard opened with, and its answers in turn (skipped when none is
    // left); the real wizard window instead when real_wizard is set.
    std::vector<onboarding::Identity> wizard_shown;
    std::deque<std::optional<onboarding::Identity>> wizard_answers;
    bool real_wizard = false;
    std::unique_ptr<gui::MainWindow> window;
    std::unique_ptr<gui::App> app;
};

// Whether every wanted line is among the lines, in this order (others may come between).
::testing::AssertionResult contains_in_order(const QStringList &lines, const QStringList &wanted);

} // namespace marlinde::testing
