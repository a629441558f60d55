#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

class QApplication;

// Host ids: who started the updater. Compared case-sensitively as whole strings.
extern const QString kHostNone;
extern const QString kHostPanora;
extern const QString kHostOstraLight;
extern const QString kHostOstraDark;
extern const QString kHostTamo;

// Option names, and the keys inside a target value.
extern const QString kArgHost;
extern const QString kArgTarget;
extern const QString kArgUnpack;
extern const QString kArgEnableLogs;
extern const QString kArgOverrideFwCheck; // reserved: no option of this name is offered
extern const QString kArgVerifyFwResources;
extern const QString kArgTargetPID;
extern const QString kArgTargetUnitId;
extern const QString kArgTargetSerial;
extern const QString kArgTargetValueSeparator;

struct ParsedCommandLineData {
    QString target;
    QString host; // empty for "NONE", as without the option
    QString hashFile;
    bool unpack = false;
    bool log = false;
    bool overrideFwCheck = false; // no option sets it
};

// What a command line comes to: the values to run with, or the parser's refusal as the program
// reports it, the text for the standard error stream and the status the process then ends with.
struct CommandLineOutcome {
    std::optional<ParsedCommandLineData> data; // set when the command line was accepted
    QString error;                             // refusal: "<application name>: <parser's error>\n"
    int exitStatus = 0;                        // refusal: a failure status

    bool accepted() const { return data.has_value(); }
};

class CommandLineParser {
public:
    CommandLineParser();

    // The application's own arguments.
    CommandLineOutcome parse(const QApplication& application);
    // Arguments as QCoreApplication::arguments() gives them, the program first.
    CommandLineOutcome parse(const QStringList& arguments);

private:
    void configureParser();

    QCommandLineParser m_parser;
};
