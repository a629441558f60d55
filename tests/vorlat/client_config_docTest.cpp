/*
 * Checks how the client configuration document answers three questions after `load`: whether an
 * event (matched by category and id) is on the unconsented list, whether a property name is on it,
 * and which properties an event's group excludes. The document is a process-wide singleton, so
 * each test loads a new document that replaces the previous one. Malformed or missing keys must
 * answer no or empty rather than throw.
 */
#include "vorlat/client_config_doc.h"

#include <gtest/gtest.h>

#include "support/VorlatFixture.h"

namespace client_config_doc_test {

using kestr::vorlat::vorlat_event;
using nlohmann::json;
using document = kestr::vorlat::client_config::client_config_doc<>;

// The application's default configuration document, as it hands it to the library.
constexpr const char* kDefaultDocument =
    R"({"maxBatchSizeKB":1024,"minDurationMin":10,"targetDurationMin":480,"enabled":true,"unconsented":{"events":[)"
    R"({"cat":"app","id":"install"},{"cat":"app","id":"uninstall"},{"cat":"app","id":"update"},)"
    R"({"cat":"app","id":"analytics"},{"cat":"app","id":"subscribe"},{"cat":"app","id":"run"},)"
    R"({"cat":"rating","id":"new-user-prompt"},{"cat":"device","id":"deviceonconnect"}],"properties":[)"
    R"("bid","ord","typ","cat","id","iver","sdkver","grp","app","ver","hstid","os","osver","osbit","sts","its",)"
    R"("ts","cts","dursec","bundle","evts","consent","optin","pid","extid","role","trigger"]}})";

// Builds an event with only category and id set, the two fields the lookups below read.
vorlat_event event(const char* category, const char* id) {
    vorlat_event made;
    made.category = category;
    made.id = id;
    return made;
}

// Holds a reference to the singleton rather than a copy, so every `load` in a test changes the
// state the later assertions see.
class ClientConfigDoc : public testsupport::VorlatFixture {
protected:
    document& doc = document::Instance();
};

TEST_F(ClientConfigDoc, DefaultDocumentAllowsOnlyListedEventsAndProperties) {
    doc.load(json::parse(kDefaultDocument));
    EXPECT_TRUE(doc.contains_unconsented_event(event("app", "run")));
    EXPECT_TRUE(doc.contains_unconsented_event(event("device", "deviceonconnect")));
    EXPECT_FALSE(doc.contains_unconsented_event(event("ui", "click")));
    // The same two strings with category and id swapped must not match, so a listed entry needs
    // both fields in their own places.
    EXPECT_FALSE(doc.contains_unconsented_event(event("run", "app")));
    EXPECT_TRUE(doc.contains_unconsented_property("hstid"));
    EXPECT_FALSE(doc.contains_unconsented_property("usrid"));
    // The default document has no "event_groups" key at all, so the exclusion list is empty.
    EXPECT_TRUE(doc.form_exclude_properties(event("app", "run")).empty()) << "no \"event_groups\"";
}

TEST_F(ClientConfigDoc, ExcludedPropertiesComeFromTheFirstGroupNamingTheCategory) {
    doc.load(json::parse(R"({"event_groups":[{"cat":"ui","excluded":{"properties":["usrid","lcid"]}},
                                              {"cat":"ui","excluded":{"properties":["other"]}}]})"));
    // Both groups name "ui", but only the first group's list comes back; the second one's "other"
    // never appears.
    EXPECT_EQ(doc.form_exclude_properties(event("ui", "click")), (std::vector<std::string>{"usrid", "lcid"}));
    EXPECT_TRUE(doc.form_exclude_properties(event("app", "run")).empty());

    doc.load(json::parse(R"({"event_groups":[{"excluded":{"properties":["a"]}},
                                              {"cat":"ui","excluded":{"properties":["b"]}}]})"));
    // The search stops at the first element, which has no "cat", so the matching "ui" group after
    // it is not reached.
    EXPECT_TRUE(doc.form_exclude_properties(event("ui", "click")).empty()) << "a first element without \"cat\"";
}

TEST_F(ClientConfigDoc, MissingOrMisshapenKeysAnswerNoAndEmpty) {
    // Covers a document that is not an object, an "unconsented" of the wrong kind, events of the
    // wrong kind, entries missing a field or not objects, and an exclusion list holding a number.
    // Each must give false and empty with no exception.
    for (const char* text : {"null", "[]", "{}", R"({"unconsented":[]})", R"({"unconsented":{"events":{}}})",
                             R"({"unconsented":{"events":[{"cat":"app"},{"id":"run"},5]}})",
                             R"({"event_groups":[{"cat":"app","excluded":{"properties":["a",1]}}]})"}) {
        SCOPED_TRACE(text);
        doc.load(json::parse(text));
        EXPECT_FALSE(doc.contains_unconsented_event(event("app", "run")));
        EXPECT_FALSE(doc.contains_unconsented_property("app"));
        EXPECT_TRUE(doc.form_exclude_properties(event("app", "run")).empty());
    }
    // `clear`, assignment from JSON and `compare` act directly on the document's JSON, apart from
    // `load`.
    doc.clear();
    EXPECT_TRUE(doc.empty());
    doc = json::parse(R"({"a":1})");
    EXPECT_TRUE(doc.compare(json::parse(R"({"a":1})")));
}

} // namespace client_config_doc_test
