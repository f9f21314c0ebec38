#pragma once

#include <QByteArray>

namespace tarntest {

// Sets an environment variable for as long as it lives, and puts back what was there, also when a test stops
// early.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char *variable, const QByteArray &value)
        : name(variable), wasSet(qEnvironmentVariableIsSet(variable)), original(qgetenv(variable))
    {
        qputenv(variable, value);
    }
    ~ScopedEnvironmentVariable()
    {
        if (wasSet)
            qputenv(name, original);
        else
            qunsetenv(name);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    const char *name;
    bool wasSet;
    QByteArray original;
};

} // namespace tarntest
