#pragma once

#include "core/sources/segment.h"
#include "gui/sources/recipient_source.h"

#include <QMap>
#include <QStringList>

class QComboBox;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Shell;
class WindowState;

// The segment source: all people of one type from the classified dialogs.
class SegmentSource final : public RecipientSource
{
    Q_OBJECT

public:
    SegmentSource(Shell &shell, config::SettingsFile &settings, WindowState &state, QWidget *parent_row,
                  QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SegmentSource)

    QWidget *row() const override { return m_row; }
    std::optional<Recipients> recipients() const override;
    void activated() override;
    void refresh(bool busy) override;
    void remember(config::Settings &settings) const override;

    // People per type among the stored dialogs.
    QMap<QString, int> segment_counts() const;
    // The box lists the types that have people, with their marks and counts.
    void fill_segments();
    std::optional<QString> selected_segment() const;
    void on_pick_segment();
    // Loads the segment the box shows when logged in, nothing is loaded and the window is idle;
    // while busy it tries again shortly. Logged out it stays quiet.
    void autoload_segment();
    const QStringList &segments() const { return m_segments; }

private:
    void show_segment(const QString &segment, QList<sources::Contact> contacts);

    Shell &m_shell;
    config::SettingsFile &m_settings;
    WindowState &m_state;
    QWidget *m_row;
    QComboBox *m_segment_box;
    QStringList m_segments;
    std::optional<QList<sources::Contact>> m_segment_contacts;
    QString m_segment_label;
};

} // namespace marlinde::gui
