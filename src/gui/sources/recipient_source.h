#pragma once

#include "core/runs/driver.h"
#include "core/sources/contact.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace marlinde::config {
class Settings;
}

namespace marlinde::gui {

// The recipients a source has read, in the source's order, and how the window names them.
struct Recipients
{
    QList<sources::Contact> contacts;
    QString label;
};

// A place recipients come from, as step 1 offers it: a radio button, a row of its own controls
// under the buttons, and the recipients it has read. A new source is a new class of this kind and
// one line in the composition root.
class RecipientSource : public QObject
{
    Q_OBJECT

public:
    // What names a source.
    struct Kind
    {
        QString mode;        // stored in last_source: "sheet", "segment"
        QString title;       // the radio button's text
        QString button_name; // its object name
        runs::SourceMode run_mode; // what a run is told about where its recipients come from
    };

    explicit RecipientSource(Kind kind, QObject *parent = nullptr) : QObject(parent), m_kind(std::move(kind)) {}

    const Kind &kind() const { return m_kind; }
    // The row under the buttons, made by the source; shown while the source is chosen.
    virtual QWidget *row() const = 0;
    // The recipients read so far; none while the source has nothing loaded.
    virtual std::optional<Recipients> recipients() const = 0;
    // Whether each recipient may bring its own text (a column of the spreadsheet).
    virtual bool has_own_texts() const { return false; }
    // The source was chosen: it fills its row and may load what the row shows.
    virtual void activated() {}
    // Its share of refresh_ui while it is the chosen source.
    virtual void refresh(bool busy) = 0;
    // Stores its own choices (a group, a segment) in the settings.
    virtual void remember(config::Settings &settings) const = 0;

    // Whether it is the source step 1 shows; set by the chooser.
    bool chosen() const { return m_chosen; }
    void set_chosen(bool chosen) { m_chosen = chosen; }

Q_SIGNALS:
    // The recipients changed: read anew, another group or segment chosen.
    void recipients_changed();

private:
    Kind m_kind;
    bool m_chosen = false;
};

} // namespace marlinde::gui
