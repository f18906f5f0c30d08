/*
 * Decodes the bytes as UTF-8 via QString and trims both ends.
 */
#include "desktop/model/outside_text.h"

#include <QString>

namespace vk {

std::string trimmedOutsideText(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .trimmed()
      .toStdString();
}

}  // namespace vk
