/*
 * Checks how vorlat_event converts to and from nlohmann::json. Writing places cat, id, ts and typ
 * beside the members of a properties object parsed from text. Reading fills those fields and
 * gathers every other key back into properties; sample builds the fixed event that each case
 * changes.
 */
#include "vorlat/vorlat_event.h"

#include <gtest/gtest.h>

namespace vorlat_event_test {

using kestr::vorlat::vorlat_event;
using nlohmann::json;

vorlat_event sample(const std::string& properties) {
    vorlat_event event;
    event.category = "app";
    event.id = "run";
    event.timestamp = "2024-01-02T03:04:05Z";
    event.properties = properties;
    return event;
}

TEST(VorlatEvent, WritingMergesThePropertiesIn) {
    // Properties that are empty, {} or not JSON add nothing. Object keys override the fields, so
    // ts becomes x, and a null value removes its key. An array replaces the whole output, and keys
    // come out sorted.
    struct Case {
        const char* properties;
        const char* written;
    } cases[] = {
        {"", R"({"cat":"app","id":"run","ts":"2024-01-02T03:04:05Z","typ":"analytic"})"},
        {"{}", R"({"cat":"app","id":"run","ts":"2024-01-02T03:04:05Z","typ":"analytic"})"},
        {"not json", R"({"cat":"app","id":"run","ts":"2024-01-02T03:04:05Z","typ":"analytic"})"},
        {R"({"ts":"x","pid":"c52b"})", R"({"cat":"app","id":"run","pid":"c52b","ts":"x","typ":"analytic"})"},
        {R"({"cat":null})", R"({"id":"run","ts":"2024-01-02T03:04:05Z","typ":"analytic"})"},
        {"[1]", "[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        EXPECT_EQ(json(sample(c.properties)).dump(), c.written);
    }
    vorlat_event debug = sample("");
    debug.type = vorlat_event::event_type::debug;
    EXPECT_EQ(json(debug)["typ"], "debug");
    // An event_type outside the named values is written with typ as null.
    debug.type = static_cast<vorlat_event::event_type>(7);
    EXPECT_TRUE(json(debug)["typ"].is_null());
}

TEST(VorlatEvent, ReadingFillsFieldsAndGathersTheRestAsProperties) {
    struct Case {
        const char* json;
        vorlat_event::event_type type;
        const char* category;
        const char* properties;
    } cases[] = {
        {R"({"typ":"debug","cat":"ui","id":"click","ts":"t","pid":"c52b","x":{"y":1}})",
         vorlat_event::event_type::debug, "ui", R"({"pid":"c52b","x":{"y":1}})"},
        {R"({"typ":"DEBUG"})", vorlat_event::event_type::unknown, "", ""},
        {R"({"typ":"custom"})", vorlat_event::event_type::unknown, "", ""},
        {R"({"typ":7})", vorlat_event::event_type::analytic, "", ""},
        {R"({"cat":5})", vorlat_event::event_type::analytic, "", R"({"cat":5})"},
        {R"([{"cat":"ui"}])", vorlat_event::event_type::analytic, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        vorlat_event event;
        event.urgent = true;
        from_json(json::parse(c.json), event);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.category, c.category);
        EXPECT_EQ(event.properties, c.properties);
        EXPECT_TRUE(event.urgent) << "never read from JSON";
    }
}

TEST(VorlatEvent, RoundTripAndValidity) {
    vorlat_event written = sample(R"({"pid":"c52b"})");
    written.urgent = true;
    vorlat_event read;
    from_json(json(written), read);
    EXPECT_EQ(read.category, written.category);
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.timestamp, written.timestamp);
    EXPECT_EQ(read.properties, written.properties);
    // urgent is not written, so the freshly read event has its default of false.
    EXPECT_FALSE(read.urgent);
    EXPECT_TRUE(read.valid());

    vorlat_event bare;
    from_json(json(sample("")), bare);
    EXPECT_TRUE(bare.properties.empty());
    // An event without properties is not valid, while an empty object counts as valid.
    EXPECT_FALSE(bare.valid());
    EXPECT_TRUE(sample("{}").valid());

    vorlat_event odd = sample("[1,2]");
    from_json(json::parse(R"({"pid":"c52b"})"), odd);
    EXPECT_EQ(odd.properties, R"({"pid":"c52b"})") << "non-object properties start from {}";
}

} // namespace vorlat_event_test
