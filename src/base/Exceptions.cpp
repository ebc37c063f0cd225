/*
 * Stores an exception's message as both QString and UTF-8.
 */
#include "Exceptions.h"

// Encoded here because what() returns a pointer into m_utf8.
Exception::Exception(const QString &message)
    : m_message(message), m_utf8(message.toUtf8())
{
}
