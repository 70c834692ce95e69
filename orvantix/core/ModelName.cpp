/*
 * Maps each model to the identifier the service expects by indexing a string table with the enum's
 * ordinal. The reverse lookup walks every model and compares exactly.
 */
#include "ModelName.h"

namespace orvantix {

namespace {

// The order must follow the enum's declaration order, since rawValue indexes by ordinal. For
// example, ModelName::groq (ordinal 4) reads the fifth entry.
const std::array<const char*, 8> rawValues = {
    "gpt-4o",          "gpt-4-turbo", "gemini-1.5-flash", "deepseek-chat",
    "mixtral-8x7b-32768", "qwen-plus", "qwen-max",        "qwen-vl-max",
};

} // namespace

QString rawValue(ModelName model)
{
    return QString::fromLatin1(rawValues[static_cast<size_t>(model)]);
}

std::optional<ModelName> modelNameFromRawValue(QStringView text)
{
    for (ModelName model : allModelNames()) {
        if (text == QLatin1String(rawValues[static_cast<size_t>(model)]))
            return model;
    }
    return std::nullopt;
}

const std::array<ModelName, 8>& allModelNames()
{
    static const std::array<ModelName, 8> models = {
        ModelName::gpt4o, ModelName::gpt4turbo, ModelName::gemini, ModelName::deepseek,
        ModelName::groq,  ModelName::qwen,      ModelName::qwenmax, ModelName::qwenvl,
    };
    return models;
}

} // namespace orvantix
