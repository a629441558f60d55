/*
 * Checks ErrorByteMap::error_code, which maps a request's protocol, the second byte of a report
 * and its error byte to an optional ErrorCode. A second byte of 0x8F always selects the HID++ 1.0
 * table. A second byte of 0xFF selects the HID++ 2.0 table for Hpp10 and Hpp20 requests, and the
 * Verpp table for Verpp. Any other second byte gives no value. Error bytes missing from a table
 * map to that table's UnknownError.
 */
#include "devio/Source/ErrorByteMap.h"

#include <gtest/gtest.h>

namespace devio {
namespace error_byte_map_test {

using enum ErrorCode;

TEST(ErrorByteMap, TranslatesEachProtocolsErrorBytes) {
    struct Case {
        Byte errorByte;
        ErrorCode hpp10;
        ErrorCode hpp20;
        ErrorCode verpp;
    };
    // Each row is one error byte read under all three tables. For example, 0x0C gives
    // Hpp10WrongPinCode, Hpp20UnknownError and VerppMalformed. 0xFF is unknown to every table.
    const Case cases[] = {
        {0x00, Hpp10Success, Hpp20NoError, VerppNoError},
        {0x09, Hpp10ResourceError, Hpp20Unsupported, VerppBusy},
        {0x0A, Hpp10RequestUnavailable, Hpp20UnknownError, VerppNotAvailable},
        {0x0C, Hpp10WrongPinCode, Hpp20UnknownError, VerppMalformed},
        {0x0D, Hpp10UnknownError, Hpp20UnknownError, VerppUnknownError},
        {0x0E, Hpp10UnknownError, Hpp20UnknownError, VerppNotAuthorized},
        {0xFF, Hpp10UnknownError, Hpp20UnknownError, VerppUnknownError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.errorByte));
        // HID++ 1.0 error reports are recognised whatever the request's protocol.
        for (auto protocol : {FeatureProtocol::Hpp10, FeatureProtocol::Hpp20, FeatureProtocol::Verpp}) {
            // 0x8F marks a HID++ 1.0 error report.
            EXPECT_EQ(ErrorByteMap::error_code(protocol, 0x8F, c.errorByte), c.hpp10);
        }
        EXPECT_EQ(ErrorByteMap::error_code(FeatureProtocol::Hpp20, 0xFF, c.errorByte), c.hpp20);
        // An Hpp10 request answered with 0xFF reads the HID++ 2.0 table, the same as Hpp20.
        EXPECT_EQ(ErrorByteMap::error_code(FeatureProtocol::Hpp10, 0xFF, c.errorByte), c.hpp20);
        EXPECT_EQ(ErrorByteMap::error_code(FeatureProtocol::Verpp, 0xFF, c.errorByte), c.verpp);
    }
}

TEST(ErrorByteMap, OtherReportsAreNoErrorReports) {
    // These second bytes lie on both sides of 0x8F and just below 0xFF.
    for (Byte byte2 : {0x00, 0x01, 0x8E, 0x90, 0xFE}) {
        // The error byte plays no part once the second byte is not an error marker.
        EXPECT_FALSE(ErrorByteMap::error_code(FeatureProtocol::Hpp20, byte2, 0x05).has_value());
    }
}

} // namespace error_byte_map_test
} // namespace devio
