#pragma once

#include "core/sources/sheets.h"
#include "gui/sources/recipient_source.h"

#include <QMap>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace marlinde::config {
class SettingsFile;
}

namespace marlinde::gui {

class Poster;
class Shell;

// The spreadsheet source: the link, «Прочитать», and the chooser of who writes to whom.
class SheetSource final : public RecipientSource
{
    Q_OBJECT

public:
    SheetSource(Shell &shell, config::SettingsFile &settings, QWidget *parent_row, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SheetSource)

    QWidget *row() const override { return m_row; }
    std::optional<Recipients> recipients() const override;
    bool has_own_texts() const override { return true; }
    void refresh(bool busy) override;
    void remember(config::Settings &settings) const override;

    void on_read_sheet();
    // A sheet read on the worker: group title -> recipients, groups in sheet order.
    void show_groups(sources::ContactGroups groups);
    // Group titles in the order of the group chooser, whose entry 0 is the whole sheet.
    const QStringList &group_titles() const { return m_group_titles; }

private:
    void fill_groups();

    Shell &m_shell;
    config::SettingsFile &m_settings;
    QWidget *m_row;
    QLineEdit *m_sheet_url;
    QPushButton *m_read_sheet;
    QComboBox *m_group_box;
    sources::ContactGroups m_sheet_groups;
    QStringList m_group_titles;
};

// Downloads and reads the sheet; its report goes to the log, a failure to an error box. Nothing
// when it failed.
std::optional<sources::ContactGroups> read_sheet(const Poster &post, const QString &url,
                                                 const QMap<QString, int> &columns);

} // namespace marlinde::gui
