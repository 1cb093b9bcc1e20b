/*
 * Checks that a WebWindowBuilder passes title, sizes and hooks through to the backend unchanged,
 * that a backend refusal comes back as the builder's error, and that each NotificationRequest
 * reaches the notification service with its own id and reports the outcome of show through its
 * callback. The tests run against a FakeBackend and a FakeNotificationService, which record what
 * they are given so the test can read it back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "fake/fake_backend.hpp"
#include "fake/fake_services.hpp"
#include "platform/notification/notification.hpp"
#include "platform/webview/webview.hpp"

namespace nuvol {
namespace {

struct App {
    // The raw pointer is taken before ownership of the backend moves into the AppBuilder, so tests
    // can still inspect the fake afterwards; the handle sits in an optional so it can be built in
    // the constructor body after that.
    explicit App(FakeBackendOptions options = {}) {
        auto owned = std::make_unique<FakeBackend>(std::move(options));
        backend = owned.get();
        app.emplace(build_application(AppBuilder(std::move(owned)), {}, {}));
    }
    FakeBackend* backend = nullptr;
    std::optional<ApplicationHandle> app;
};

// Meant for literal URLs known to parse; it takes the parsed value without checking for an error.
Url url(std::string_view text) {
    return parse_url(text).value();
}

TEST(WebWindowBuilder, HandsTheWholeSpecToTheBackend) {
    App fake;
    int navigations = 0;
    WebWindowBuilder builder(*fake.app, "main", url("https://example.test/start"));
    builder.title("Nuvol")
        .client_size(1280, 820)
        .min_client_size(360, 560)
        .navigation_hook([&](const Url&) { return ++navigations > 0; })
        .new_window_hook([](const Url&, NewWindowFeatures) { return NewWindowResponse::refuse(); })
        .download_hook([](WebView&, DownloadHookEvent&) { return false; });
    auto window = std::move(builder).build();
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ((*window)->label(), "main");
    auto fake_window = fake.backend->window("main");
    ASSERT_NE(fake_window, nullptr);
    const WebWindowSpec& spec = fake_window->spec();
    EXPECT_EQ(spec.start_url.href(), "https://example.test/start");
    EXPECT_EQ(spec.title, "Nuvol");
    ASSERT_TRUE(spec.client_size && spec.min_client_size);
    EXPECT_EQ(spec.client_size->width, 1280);
    EXPECT_EQ(spec.client_size->height, 820);
    EXPECT_EQ(spec.min_client_size->width, 360);
    EXPECT_EQ(spec.min_client_size->height, 560);
    // navigate calls the navigation hook, which increments the counter and returns true, so
    // exactly one call shows on the next line.
    EXPECT_TRUE(fake_window->navigate(url("https://example.test/next")));
    EXPECT_EQ(navigations, 1);
    EXPECT_EQ(fake_window->request_new_window(url("https://other.test/")).kind,
              NewWindowResponse::Kind::refuse);
    // The download hook returns false for any event, and the fake passes that answer straight
    // back.
    DownloadHookEvent event =
        DownloadFinished{1, url("https://example.test/f"), std::nullopt, false};
    EXPECT_FALSE(fake_window->download(event));
}

TEST(WebWindowBuilder, ABackendRefusalComesBack) {
    FakeBackendOptions options;
    // The fake returns this error from build_window before creating any window, and the builder
    // hands it back unchanged.
    options.build_window_error = Error{"no web view"};
    App fake(options);
    auto window = WebWindowBuilder(*fake.app, "main", url("https://example.test/")).build();
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().text, "no web view");
}

TEST(NotificationRequest, CarriesItsDataToTheServiceUnderAFreshId) {
    FakeNotificationService service;
    std::set<std::int32_t> ids;
    for (int i = 0; i < 4; ++i) {
        NotificationRequest request(service);
        // The id is drawn when the request is built, before any data is set on it.
        ids.insert(request.data().id);
        request.title("Downloaded a.txt")
            .body("Click to show it in its folder.")
            .extra("saved", "/tmp/a.txt");
        std::optional<Status> outcome;
        // The fake service calls back before show returns, which is why outcome can be checked on
        // the next line.
        std::move(request).show([&](Status status) { outcome = status; });
        ASSERT_TRUE(outcome && outcome->has_value());
    }
    EXPECT_GT(ids.size(), 1u);  // four draws from 2^31 values
    auto shown = service.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Downloaded a.txt");
    EXPECT_EQ(shown[0].body, "Click to show it in its folder.");
    EXPECT_EQ(shown[0].extra_data.at("saved"), "/tmp/a.txt");

    // After this the fake reports every show as failing with this text.
    service.fail_show("no notification server");
    NotificationRequest request(service);
    request.title("x");
    std::optional<Status> failed;
    std::move(request).show([&](Status status) { failed = status; });
    ASSERT_TRUE(failed && !failed->has_value());
    EXPECT_EQ(failed->error().text, "no notification server");
}

}  // namespace
}  // namespace nuvol
