#pragma once

#include "core/common/clock.h"
#include "core/common/paths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: the input as Qt sees it, a data folder of their own, a clock that
// stands still, and the check that ends the run when a property breaks.
namespace marlinde::fuzz {

// Ends the run with the broken property's words; libFuzzer keeps the input that broke it.
[[noreturn]] void violated(const char *property);

inline void require(bool holds, const char *property)
{
    if (!holds)
        violated(property);
}

inline QByteArrayView bytes(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), qsizetype(size)};
}

// A data folder under the system's temporary folder, made at the first call and removed when the
// run ends; empty_data_folder() clears it between inputs, so no input sees another's files.
const Paths &scratch_paths();
void empty_data_folder();

// Writes the file whole (its folder must exist); a failure ends the run, as the harness is broken.
void write_file(const QString &path, QByteArrayView content);
// The whole file; a missing one ends the run.
QByteArray read_file(const QString &path);

// Mid-morning of a fixed local day.
class StillClock final : public Clock
{
public:
    QDateTime now() const override;
};

} // namespace marlinde::fuzz
