#pragma once

#include "core/onboarding/steps.h"

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Shell;

// Shows the first-start wizard over the parent with these keys filled in; the pair typed, or
// none when it was skipped.
using Wizard = std::function<std::optional<onboarding::Identity>(QWidget *parent, const onboarding::Identity &initial)>;

// The first-start wizard: shown by itself when the account needs keys the settings lack, and on
// request from the settings window; what it gives is stored through the settings owner. It does
// not log in. Window thread only.
class OnboardingController final : public QObject
{
    Q_OBJECT

public:
    // The real wizard window when none is given.
    OnboardingController(Shell &shell, config::SettingsFile &settings, Wizard wizard = {},
                         QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(OnboardingController)

    // The wizard once the window built now has been shown.
    void show_soon();
    // The wizard with the stored keys; the pair it gives is saved, a skip is told in the log.
    void show_onboarding();

private:
    Shell &m_shell;
    config::SettingsFile &m_settings;
    Wizard m_wizard;
};

} // namespace marlinde::gui
