/*
 * Turns JSON text into a map from top-level member name to kind and text, using Qt's parser.
 * parse_json_object rejects anything but an object, then passes each member through value_of;
 * arrays and objects inside it are reported by kind alone, without their contents.
 */
#include "platform/json.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace platform {

namespace {

// Only a string carries its value across: 8080 comes out as Number with empty text, and true and
// false both as plain Bool.
JsonValue value_of(const QJsonValue& value) {
    JsonValue out;
    switch (value.type()) {
        case QJsonValue::Bool:
            out.kind = JsonValue::Kind::Bool;
            break;
        case QJsonValue::Double:
            out.kind = JsonValue::Kind::Number;
            break;
        case QJsonValue::String:
            out.kind = JsonValue::Kind::String;
            out.text = value.toString().toStdString();
            break;
        case QJsonValue::Array:
            out.kind = JsonValue::Kind::Array;
            break;
        case QJsonValue::Object:
            out.kind = JsonValue::Kind::Object;
            break;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out.kind = JsonValue::Kind::Null;
            break;
    }
    return out;
}

}  // namespace

std::optional<std::map<std::string, JsonValue>> parse_json_object(const std::string& body) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    // Valid JSON may still be an array, hence the second test; "{}" passes both and gives an empty
    // map, not nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;

    std::map<std::string, JsonValue> members;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        members.insert_or_assign(it.key().toStdString(), value_of(it.value()));
    }
    return members;
}

}  // namespace platform
