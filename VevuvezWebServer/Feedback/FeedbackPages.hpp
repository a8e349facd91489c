#pragma once

// "/feedback": a problem report or a feature request to the maker, sent from the browser. The
// send runs outside the store lock, as the endpoint may take its time.

#include <string>

#include "VevuvezKit/Help/Feedback.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The form, prefilled from the request.
std::string feedbackPageBody(const Req& req, bool isFeature, FeedbackKind kind, const FeedbackConfig& config);

// GET "/feedback" and POST "/feedback/send".
void registerFeedbackRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
