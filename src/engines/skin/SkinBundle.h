#pragma once

#include <QByteArray>
#include <QString>

// Checks that a Qt binary resource bundle is whole before Qt is handed it: Qt trusts every
// offset inside, so a damaged skin file would otherwise read past its end. Returns an empty
// string for a sound bundle, else what is wrong, for the user.
QString CheckResourceBundle(const QByteArray &data);
