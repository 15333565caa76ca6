#pragma once

#include "core/account/client.h"
#include "core/common/log.h"
#include "core/sources/contact.h"
#include "core/sources/sheets.h"

#include <QSet>
#include <QString>

namespace marlinde::account {
class Store;
}

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <variant>

// What tasks on other threads ask the window to do. They travel through App::post and are
// handled in order on the window thread.
namespace marlinde::gui::events {

struct Log
{
    QString text;
    LogLevel level = LogLevel::Plain;
};

// Login state. After a login it also carries the logged-in client, which the window keeps,
// and the sender fields filled from the account (settings key -> value), which it stores.
struct Status
{
    QString text;
    bool logged_in = false;
    std::map<std::string, QString> sender_fields;
    std::shared_ptr<account::Client> client;
};

struct Progress
{
    int total = 0;
    int done = 0;
    QString text;
};

struct Busy
{
    bool value = false;
};

// A question from a worker thread; the answer (none when cancelled) fulfils the promise.
struct Dialog
{
    QString label;
    bool secret = false;
    std::shared_ptr<std::promise<std::optional<QString>>> answer;
};

struct Error
{
    QString text;
};

// A spreadsheet read: group title -> recipients, groups in sheet order.
struct SheetGroups
{
    sources::ContactGroups groups;
};

// The end of a run or a load: recount, refill the recipient list, refresh the window.
struct StatusLine
{
};

struct QuitForUpdate
{
};

// The store records changed: refill the tables and, for the segment source, the segment box.
struct Contacts
{
};

// A finished download: becomes the window's store on the window thread, which saves it.
struct StoreDownloaded
{
    std::shared_ptr<account::Store> store;
    QSet<QString> shown; // ids read in this pass: the tables show these
};

// The recipients of a loaded segment.
struct SegmentLoaded
{
    QString segment;
    QList<sources::Contact> contacts;
};

} // namespace marlinde::gui::events

namespace marlinde::gui {

using WindowEvent = std::variant<events::Log, events::Status, events::Progress, events::Busy,
                                 events::Dialog, events::Error, events::SheetGroups,
                                 events::StatusLine, events::QuitForUpdate, events::Contacts,
                                 events::StoreDownloaded, events::SegmentLoaded>;

} // namespace marlinde::gui
