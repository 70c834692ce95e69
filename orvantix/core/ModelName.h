#pragma once

#include <QString>
#include <array>
#include <optional>

namespace orvantix {

// The model choice; the raw value is the identifier sent to the service and
// stored under "model.name".
enum class ModelName {
    gpt4o,
    gpt4turbo,
    gemini,
    deepseek,
    groq,
    qwen,
    qwenmax,
    qwenvl,
};

QString rawValue(ModelName model);
// The model whose identifier equals `text` exactly; no fallback.
std::optional<ModelName> modelNameFromRawValue(QStringView text);
const std::array<ModelName, 8>& allModelNames();

} // namespace orvantix
