// The exception types every layer shares. Each carries an English sentence
// meant for the writer; commands catch them at their top level and show the
// message under a lead line that names what failed.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define AMBLET_EXCEPTION(Name, Base)                                                               \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
    };

// File errors of the run-time library.
AMBLET_EXCEPTION(EInOutError, Exception)
// The book model's errors.
AMBLET_EXCEPTION(ENvProject, Exception)
// A bad search pattern.
AMBLET_EXCEPTION(ENvSearch, Exception)
// The backups' errors.
AMBLET_EXCEPTION(ENvBackup, Exception)
// A book session that cannot be taken or is no longer ours.
AMBLET_EXCEPTION(EBookSession, Exception)
// The writer chose not to take over another session.
AMBLET_EXCEPTION(EBookSessionCancelled, EBookSession)
