// Build setting: the password hash that the SECURITY entries password, admin_password and
// os_password hold until the options give their own. It is a "$cvn2$" hash (tag, six salt
// characters, '$', radix-64 SHA-1 of salt and password), 40 characters. The value built in
// by default belongs to a random password that was not kept, so no known password opens a
// unit whose options set none; a build for the field passes its own value:
//   -DSORVIK_DEFAULT_PASSWORD_HASH='"$cvn2$..."'
#pragma once

#ifndef SORVIK_DEFAULT_PASSWORD_HASH
#define SORVIK_DEFAULT_PASSWORD_HASH "$cvn2$WFeeix$BRE6BSemHPigGRGC3S95HXm9lOQ"
#endif
