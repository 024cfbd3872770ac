#pragma once
// The WAN lookup: the IP-information service's reply over HTTPS, read with Qt's JSON.

#include <atomic>
#include <optional>
#include <string>

#include "discovery/identity.h"
#include "platform/qt/https.h"

// "ip" and "org" of a reply body, each when it is text; nullopt when the body is not a JSON
// object.
std::optional<discovery::WanReply> wan_reply_of(const std::string& body);

// Sends `request` and reads the reply; nullopt when no whole reply came or it is not a JSON
// object.
std::optional<discovery::WanReply> look_up_wan(const platform::HttpsRequest& request, const std::atomic<bool>& cancel);
