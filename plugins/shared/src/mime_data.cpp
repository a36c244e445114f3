/*
 * Packs data for the clipboard or a drag into new QMimeData objects, which the caller receives as
 * raw pointers. A form can be accompanied by a MIDI file.
 */
#include "zk/shared/mime_data.h"

#include <QMimeData>
#include <QUrl>

#include "zk/shared/formats.h"

namespace zk::shared {

QByteArray ToByteArray(std::span<const std::uint8_t> bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QMimeData* MakeMimeData(const QString& type, const QByteArray& form, const QByteArray& smf, SmfPlace place) {
  auto* data = new QMimeData;
  const auto addSmf = [&] {
    if (!smf.isEmpty()) data->setData(QString::fromLatin1(kStandardMidiFileMime), smf);
  };
  // The place decides the order in which the two formats are set; an empty MIDI file is not
  // offered at all.
  if (place == SmfPlace::BeforeForm) addSmf();
  data->setData(type, form);
  if (place == SmfPlace::AfterForm) addSmf();
  return data;
}

QMimeData* MakeFileMimeData(const std::filesystem::path& file) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  return data;
}

}  // namespace zk::shared
