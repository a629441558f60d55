#pragma once

#include <QString>
#include <string>

// The host's look. Until the looks are defined, every host gets the default look under its own id.
class CustomUISetting {
public:
    void setHost(const QString& host) { m_host = host.toStdString(); }
    const std::string& getHostName() const { return m_host; }

private:
    std::string m_host;
};
