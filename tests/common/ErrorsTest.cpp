#include "common/Errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

using namespace kestovan;

TEST(ErrorCode, KindAndSystemArePaddedToTwoDigits)
{
    EXPECT_EQ(makeErrorCode(50, 35), QStringLiteral("500.8101.35"));
    EXPECT_EQ(makeErrorCode(5, 33), QStringLiteral("050.8101.33"));
    EXPECT_EQ(makeErrorCode(40, 0), QStringLiteral("400.8101.00"));
}

TEST(ErrorCode, KindsOfStandardAndOwnErrors)
{
    struct Case
    {
        std::exception_ptr error;
        ErrorKind kind;
    };
    std::vector<Case> cases = {
        {nullptr, ErrorKind::NoException},
        {std::make_exception_ptr(Error(ErrorKind::NilObject, QStringLiteral("x"))),
         ErrorKind::NilObject},
        {std::make_exception_ptr(std::out_of_range("i")), ErrorKind::OutOfBounds},
        {std::make_exception_ptr(std::bad_alloc()), ErrorKind::OutOfMemory},
        {std::make_exception_ptr(std::regex_error(std::regex_constants::error_brack)),
         ErrorKind::RegEx},
        {std::make_exception_ptr(std::runtime_error("?")), ErrorKind::Other},
        {std::make_exception_ptr(42), ErrorKind::Other},
    };
    try {
        const auto parsed = nlohmann::json::parse("{");
        (void)parsed;
    } catch (...) {
        cases.push_back({std::current_exception(), ErrorKind::UnsupportedFormat});
    }
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.error), c.kind);
}

TEST(ErrorCode, SearchPatternIsOnlyToldApartWhenAsked)
{
    const auto e =
        std::make_exception_ptr(Error(ErrorKind::RegExSearchPattern, QStringLiteral("(")));
    EXPECT_EQ(kindOf(e), ErrorKind::RegEx);
    EXPECT_EQ(kindOf(e, true), ErrorKind::RegExSearchPattern);
}

TEST(ErrorReport, CarriageReturnsBecomeBlanksButLineFeedsStay)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(errorReportBody({}, t, QStringLiteral("Kestovan")),
              QStringLiteral("Timestamp: 2024-03-05 14:07:09 Kestovan must quit now."));
    EXPECT_EQ(
        errorReportBody(QStringLiteral("a\rb\nc"), t, QStringLiteral("KBalancer")),
        QStringLiteral("Message: a b\nc Timestamp: 2024-03-05 14:07:09 KBalancer must quit now."));
}
