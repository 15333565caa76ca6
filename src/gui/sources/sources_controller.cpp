/*
 * Manages the choice of recipient source. Each added RecipientSource gets a radio button whose id
 * is its position in m_sources, and its row is placed under the buttons. Checking a button runs
 * on_source_changed: it marks only the current source as chosen, activates it, saves the choice
 * and emits recipients_changed. A source's own recipients_changed is passed on only while that
 * source is current. current() falls back to the first source, so at least one source must be
 * added before it is used.
 */
#include "gui/sources/sources_controller.h"

#include "core/common/settings_file.h"
#include "gui/shell/flow_layout.h"
#include "gui/shell/shell.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace marlinde::gui {

SourcesController::SourcesController(Shell &shell, config::SettingsFile &settings, QWidget *step, QObject *parent)
    : QObject(parent)
    , m_shell(shell)
    , m_settings(settings)
    , m_step(step)
    , m_column(new QVBoxLayout(step))
    , m_buttons(new FlowLayout(nullptr, 24, 8))
    , m_group(new QButtonGroup(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    m_column->addLayout(m_buttons);
}

void SourcesController::add(RecipientSource &source)
{
    auto *button = new QRadioButton(source.kind().title, m_step);
    button->setObjectName(source.kind().button_name);
    // The id is the list size before the append, so id i always names m_sources[i].
    m_group->addButton(button, int(m_sources.size()));
    m_buttons->addWidget(button);
    // The first source is checked before the toggled connection exists, so on_source_changed does
    // not run for it.
    if (m_sources.isEmpty()) {
        button->setChecked(true);
        source.set_chosen(true);
    }
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            on_source_changed();
    });
    m_column->addWidget(source.row());
    m_sources << &source;
    connect(&source, &RecipientSource::recipients_changed, this, [this, &source] {
        // Sources compare by address, so a signal from a source that is not chosen is dropped.
        if (&source == &current())
            Q_EMIT recipients_changed();
    });
}

RecipientSource &SourcesController::current() const
{
    const int chosen = m_group->checkedId();
    // With no button checked, the first source counts as current.
    return *m_sources.at(chosen >= 0 ? chosen : 0);
}

void SourcesController::set_source_mode(const QString &mode)
{
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (m_sources.at(i)->kind().mode == mode) {
            // Checking an unchecked button toggles it and runs on_source_changed. A button that is
            // already checked changes nothing.
            m_group->button(int(i))->setChecked(true);
            return;
        }
    }
    // An unknown or older name is the first source, the spreadsheet.
    m_group->button(0)->setChecked(true);
}

void SourcesController::restore_selection()
{
    set_source_mode(m_settings.get(config::LAST_SOURCE));
}

void SourcesController::remember_selection()
{
    // One settings update stores the source and every source's own choices together.
    m_shell.save_or_log([this] {
        m_settings.update([this](config::Settings &settings) {
            settings.set(config::LAST_SOURCE, source_mode());
            for (const RecipientSource *source : std::as_const(m_sources))
                source->remember(settings);
        });
    });
}

void SourcesController::on_source_changed()
{
    for (RecipientSource *source : std::as_const(m_sources))
        source->set_chosen(source == &current());
    current().activated();
    remember_selection();
    Q_EMIT recipients_changed();
}

void SourcesController::refresh()
{
    for (RecipientSource *source : std::as_const(m_sources)) {
        const bool chosen = source == &current();
        // Every row but the current one is hidden, and only the current source is told whether the
        // shell is busy.
        source->row()->setVisible(chosen);
        if (chosen)
            source->refresh(m_shell.busy());
    }
}

} // namespace marlinde::gui
