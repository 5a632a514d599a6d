// The shared database instantiated for the library's dialect, once for all tests.
#include "XmlTestSupport.h"

#include "VEXAL_import_XmlMapInstantiate.h"

VEXAL_XMLMAP_INSTANTIATE(LibraryDialectTraits);
