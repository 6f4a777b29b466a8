#pragma once

#include <QString>

// The standard English reason phrase of an HTTP status, for answers whose status line has none.
QString StandardReasonPhrase(int status);
