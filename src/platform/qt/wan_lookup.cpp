#include "platform/qt/wan_lookup.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

namespace {

std::optional<std::string> text_member(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isString()) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

std::optional<discovery::WanReply> wan_reply_of(const std::string& body) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    return discovery::WanReply{text_member(object, QStringLiteral("ip")), text_member(object, QStringLiteral("org"))};
}

std::optional<discovery::WanReply> look_up_wan(const platform::HttpsRequest& request, const std::atomic<bool>& cancel) {
    const std::optional<std::string> body = platform::https_get(request, &cancel);
    if (!body) return std::nullopt;
    return wan_reply_of(*body);
}
