/*
 * Runs a Wizard callable with the API keys already stored in the settings. When no callable is
 * given, the real dialog is used. A pair typed into the wizard is written back through
 * SettingsFile::update inside the shell's save_or_log, while a skip only logs two hints. show_soon
 * defers the wizard with a single-shot timer.
 */
#include "gui/onboarding/onboarding_controller.h"

#include "core/common/settings_file.h"
#include "gui/onboarding/onboarding_window.h"
#include "gui/onboarding/step_canvas.h"
#include "gui/shell/main_window.h"
#include "gui/shell/shell.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace marlinde::gui {

namespace {
// Long enough for the main window to be on screen first.
constexpr int SHOW_DELAY_MS = 200;
} // namespace

OnboardingController::OnboardingController(Shell &shell, config::SettingsFile &settings, Wizard wizard,
                                           QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_wizard(std::move(wizard))
{
    if (!m_wizard) {
        // The default captures the shell by reference, so the shell must outlive the controller.
        // The shots folder is derived from the bundled directory on each call.
        m_wizard = [&shell](QWidget *over, const onboarding::Identity &initial) {
            return show_onboarding_window(over, initial, wizard::shots_folder(shell.paths().bundled_dir),
                                          shell.desktop());
        };
    }
}

void OnboardingController::show_soon()
{
    // The timer uses this object as its context, so the call is dropped if the controller is
    // destroyed first.
    QTimer::singleShot(SHOW_DELAY_MS, this, &OnboardingController::show_onboarding);
}

void OnboardingController::show_onboarding()
{
    const std::optional<onboarding::Identity> typed = m_wizard(
        &m_shell.root(), {m_settings.get(config::API_ID), m_settings.get(config::API_HASH)});
    // An empty result means the wizard was skipped, and nothing is saved.
    if (!typed) {
        m_shell.log(u"Без api_id и api_hash программа не сможет войти в Telegram."_s, LogLevel::Warn);
        m_shell.log(u"Заполните их в «Настройках» или откройте инструкцию оттуда."_s, LogLevel::Muted);
        return;
    }
    const bool saved = m_shell.save_or_log([&] {
        m_settings.update([&](config::Settings &settings) {
            settings.set(config::API_ID, typed->api_id);
            settings.set(config::API_HASH, typed->api_hash);
        });
    });
    // The success line is logged only when save_or_log returns true.
    if (saved)
        m_shell.log(u"Ключи сохранены. Теперь нажмите «Войти в Telegram»."_s, LogLevel::Ok);
}

} // namespace marlinde::gui
