#pragma once
// Clipboard and drag data in the plug-ins' own forms (formats.h): the one place that builds it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <span>

class QMimeData;

namespace zk::shared {

QByteArray ToByteArray(std::span<const std::uint8_t> bytes);

// The bytes of b, valid while b lives unchanged.
inline std::span<const std::uint8_t> ByteSpan(const QByteArray& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Where the MIDI file stands among the formats; a receiver that takes the first format it knows
// takes that one.
enum class SmfPlace { AfterForm, BeforeForm };

// The form under its type and, when smf is not empty, the same notes as a Standard MIDI File. The
// caller owns the result.
QMimeData* MakeMimeData(const QString& type, const QByteArray& form, const QByteArray& smf = {},
                        SmfPlace place = SmfPlace::AfterForm);
inline QMimeData* MakeMimeData(const QString& type, std::span<const std::uint8_t> form,
                               std::span<const std::uint8_t> smf = {}, SmfPlace place = SmfPlace::AfterForm) {
  return MakeMimeData(type, ToByteArray(form), ToByteArray(smf), place);
}

// A file dragged or copied as its name ("text/uri-list"). The caller owns the result.
QMimeData* MakeFileMimeData(const std::filesystem::path& file);

}  // namespace zk::shared
