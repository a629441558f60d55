/*
 * Sets up one Qt command-line parser with the updater's options and turns a list of arguments into
 * a CommandLineOutcome. A rejected command line yields the refusal text and a failure status. An
 * accepted one yields the values, with the "NONE" host mapped to an empty host. The shared option
 * names and host ids are defined here and declared in the header.
 */
#include "app/CommandLineParser.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCoreApplication>
#include <cstdlib>

// The host option's default value, so an absent --host reads as this string and parse treats the
// two cases alike.
const QString kHostNone = QStringLiteral("NONE");
const QString kHostPanora = QStringLiteral("panora");
const QString kHostOstraLight = QStringLiteral("ostral");
const QString kHostOstraDark = QStringLiteral("ostrad");
const QString kHostTamo = QStringLiteral("TAMO");

const QString kArgHost = QStringLiteral("host");
const QString kArgTarget = QStringLiteral("target");
const QString kArgUnpack = QStringLiteral("unpack");
const QString kArgEnableLogs = QStringLiteral("log");
const QString kArgOverrideFwCheck = QStringLiteral("override-fw-check");
const QString kArgVerifyFwResources = QStringLiteral("verify-fw-resources");
const QString kArgTargetPID = QStringLiteral("PID");
const QString kArgTargetUnitId = QStringLiteral("UNITID");
const QString kArgTargetSerial = QStringLiteral("SERIAL");
const QString kArgTargetValueSeparator = QStringLiteral("=");

namespace command_line_parser_detail {

// Looks the text up under the "main" context, so translations have to be filed under that context
// to apply.
QString translated(const char* text) {
    return QCoreApplication::translate("main", text);
}

// A hidden option still parses normally; it is only left out of the help text.
QCommandLineOption hidden(QCommandLineOption option) {
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace command_line_parser_detail

CommandLineParser::CommandLineParser() {
    configureParser();
}

// Only --unpack appears in the help. The host, target and verify options take a value, and unpack
// and log are plain flags.
void CommandLineParser::configureParser() {
    m_parser.addOption(command_line_parser_detail::hidden(QCommandLineOption(
        kArgHost, command_line_parser_detail::translated("The host, who initiates this process"),
        command_line_parser_detail::translated("host"), kHostNone)));
    m_parser.addOption(command_line_parser_detail::hidden(QCommandLineOption(
        kArgTarget,
        command_line_parser_detail::translated("The target device identifier (either PID or serial number)"),
        command_line_parser_detail::translated("target-device-id"))));
    m_parser.addOption(
        QCommandLineOption(kArgUnpack, command_line_parser_detail::translated("Unpacks the application")));
    m_parser.addOption(command_line_parser_detail::hidden(
        QCommandLineOption(kArgEnableLogs, command_line_parser_detail::translated("Enable logging"))));
    // The empty default makes value() return an empty hash file when the option is absent.
    m_parser.addOption(command_line_parser_detail::hidden(QCommandLineOption(
        kArgVerifyFwResources, command_line_parser_detail::translated("Verify FW resources"),
        command_line_parser_detail::translated("hash-file"), QString())));
}

// The argument is unused. The list comes from QCoreApplication::arguments(), so the application
// object must already exist.
CommandLineOutcome CommandLineParser::parse(const QApplication&) {
    return parse(QCoreApplication::arguments());
}

// The refusal reads as the one Qt's own processing of a command line prints before it exits.
CommandLineOutcome CommandLineParser::parse(const QStringList& arguments) {
    CommandLineOutcome outcome;
    // An unknown option or a value-taking option given without its value makes parse() fail. The
    // outcome then carries no data, so accepted() is false.
    if (!m_parser.parse(arguments)) {
        outcome.error = QCoreApplication::applicationName() + QStringLiteral(": ") + m_parser.errorText() +
                        QLatin1Char('\n');
        outcome.exitStatus = EXIT_FAILURE;
        return outcome;
    }
    // emplace() is what makes accepted() true. Everything after this point only fills in values.
    ParsedCommandLineData& data = outcome.data.emplace();
    data.target = m_parser.value(kArgTarget);
    const QString host = m_parser.value(kArgHost);
    // The comparison is case-sensitive, so "--host none" becomes the host "none", while "--host
    // NONE" leaves the host empty.
    if (host != kHostNone) {
        data.host = host;
    }
    data.unpack = m_parser.isSet(kArgUnpack);
    data.log = m_parser.isSet(kArgEnableLogs);
    // This is empty when --verify-fw-resources is absent, because the option's default is empty.
    data.hashFile = m_parser.value(kArgVerifyFwResources);
    return outcome;
}
