#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

namespace devio {

// Every failure code of the device library, 1 to 106, in one table: the enumeration, the names and
// the per-code exception classes are all generated from it.
// clang-format off
#define DEVIO_FAILURE_CODES(X) \
    X(1, Failure) \
    X(2, CommandResponseTooShort) \
    X(3, CouldNotOpenDevice) \
    X(4, NoResponse) \
    X(5, NotConnected) \
    X(6, CannotOpenHandleToDevice) \
    X(7, InvalidDeviceHandle) \
    X(8, Hpp10Success) \
    X(9, Hpp10InvalidSubid) \
    X(10, Hpp10InvalidAddress) \
    X(11, Hpp10InvalidValue) \
    X(12, Hpp10ConnectFail) \
    X(13, Hpp10TooManyDevices) \
    X(14, Hpp10AlreadyExists) \
    X(15, Hpp10Busy) \
    X(16, Hpp10UnknownDevice) \
    X(17, Hpp10ResourceError) \
    X(18, Hpp10RequestUnavailable) \
    X(19, Hpp10InvalidParamValue) \
    X(20, Hpp10WrongPinCode) \
    X(21, Hpp10UnknownError) \
    X(22, NotHpp20) \
    X(23, PingDidNotMatch) \
    X(24, NoFeatureSetFeature) \
    X(25, WriteExceedsCollectionSize) \
    X(26, CannotPerformBlockingWriteOnReadThread) \
    X(27, CannotPerformWriteWithoutReadThreadRunning) \
    X(28, DeviceRemoved) \
    X(29, NameTruncated) \
    X(30, FeatureNotPresent) \
    X(31, DynamicLinkError) \
    X(32, DevicePathEmpty) \
    X(33, FailedToOpenDevice) \
    X(34, CannotGetHidAttributes) \
    X(35, CannotGetPreparsedData) \
    X(36, CannotGetHidCaps) \
    X(37, NonVendorUsagePage) \
    X(38, NotHidppUsageCode) \
    X(39, WriteTimeout) \
    X(40, WriteError) \
    X(41, FailedToCreateWindow) \
    X(42, Win32PnPFailure) \
    X(43, WrongType) \
    X(44, Hpp20NoError) \
    X(45, Hpp20Unknown) \
    X(46, Hpp20InvalidArgument) \
    X(47, Hpp20OutOfRange) \
    X(48, Hpp20HwError) \
    X(49, Hpp20NotAllowed) \
    X(50, Hpp20InvalidFeatureIndex) \
    X(51, Hpp20InvalidFunctionId) \
    X(52, Hpp20Busy) \
    X(53, Hpp20Unsupported) \
    X(54, Hpp20UnknownError) \
    X(55, Abandoned) \
    X(56, CommandResponseInvalid) \
    X(57, NoMoreItems) \
    X(58, NoCapability) \
    X(59, WrongSize) \
    X(60, InvalidGroupHandle) \
    X(61, SpuriousWriteError) \
    X(62, UnexpectedException) \
    X(63, FailedToRegisterDeviceNotification) \
    X(64, IgnoringBluetoothDevice) \
    X(65, OmbrixFakeArrivalMismatch) \
    X(66, DataAlreadyInUse) \
    X(67, FwVersionChanged) \
    X(68, SwidConflict) \
    X(69, CannotGetHidLinkCollectionNodes) \
    X(70, NotKestraneVendorId) \
    X(71, WriteTooShort) \
    X(72, ShuttingDown) \
    X(73, NoBluetoothRadio) \
    X(74, CannotGetBluetoothDeviceInfo) \
    X(75, FileHandleClosed) \
    X(76, InvalidConfigItem) \
    X(77, OmbrixMaxRetryAttempts) \
    X(78, NotActive) \
    X(79, RequestCancelled) \
    X(80, InternalTooEarly) \
    X(81, NullRequest) \
    X(82, RequestAlreadyContinued) \
    X(83, CaptureExpired) \
    X(84, CookieMismatch) \
    X(85, NotConfigured) \
    X(86, NoRunLoopDelivery) \
    X(87, UnexpectedResponse) \
    X(88, Exception) \
    X(89, JobQueueStopped) \
    X(90, BrokenPromise) \
    X(91, InvalidExecutor) \
    X(92, VerppNoError) \
    X(93, VerppInvalidFeature) \
    X(94, VerppInvalidFunctionId) \
    X(95, VerppInvalidSize) \
    X(96, VerppInvalidSwid) \
    X(97, VerppInvalidParam) \
    X(98, VerppTimeout) \
    X(99, VerppLowResource) \
    X(100, VerppNotConnected) \
    X(101, VerppBusy) \
    X(102, VerppNotAvailable) \
    X(103, VerppFailed) \
    X(104, VerppMalformed) \
    X(105, VerppNotAuthorized) \
    X(106, VerppUnknownError)
// clang-format on

// Numbers are compared and logged across the library, so every code keeps its number, raised or not.
enum class ErrorCode : std::int32_t {
    Success = 0,
#define DEVIO_ERROR_CODE_ENUMERATOR(value, name) name = value,
    DEVIO_FAILURE_CODES(DEVIO_ERROR_CODE_ENUMERATOR)
#undef DEVIO_ERROR_CODE_ENUMERATOR
};

// The code's name; "Unknown" outside 0 to 106.
const char* error_code_name(const ErrorCode& code);
std::ostream& operator<<(std::ostream& out, const ErrorCode& code);

// A detail text that lives for the whole process: it can only be made from a string literal (or a
// static array) or null, because statuses and the last-error record keep the bare pointer.
class StaticText {
public:
    constexpr StaticText() = default;
    constexpr StaticText(std::nullptr_t) {}
    template <std::size_t N>
    consteval StaticText(const char (&text)[N]) : m_text(text) {}

    constexpr const char* c_str() const { return m_text; }
    constexpr operator const char*() const { return m_text; }

private:
    const char* m_text = nullptr;
};

// A failure that has happened. A status that carries an exception is described by that exception;
// its own code, text and system detail are then not consulted.
class ErrorStatus {
public:
    ErrorStatus() = default;
    ErrorStatus(ErrorCode code, StaticText str = nullptr, unsigned long sys = 0,
                std::exception_ptr except = nullptr)
        : m_code(code), m_str(str), m_sys(sys), m_except(std::move(except)) {}

    std::string what() const;
    ErrorCode code() const;
    StaticText str() const;
    unsigned long sys() const;
    std::exception_ptr except() const { return m_except; }

    // The same failure without a carried exception.
    ErrorStatus de_except() const;
    // Writes the status into the calling thread's last-error record; true exactly on success.
    bool extract() const;

private:
    ErrorCode m_code = ErrorCode::Success;
    StaticText m_str;
    unsigned long m_sys = 0;
    std::exception_ptr m_except;
};

// The calling thread's last error of a synchronous device-library call.
extern thread_local ErrorCode errcode;
extern thread_local StaticText errcode_str;
extern thread_local unsigned long errcode_sys;

// The text of the calling thread's last-error record.
std::string errstring();

} // namespace devio
