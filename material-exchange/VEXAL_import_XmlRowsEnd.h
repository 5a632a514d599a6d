// Closes the VX_ vocabulary that VEXAL_import_XmlRowsBegin.h opened: after the tables
// of a file, no VX_ name is left defined. No include guard, like its partner.
#undef VX_NONE
#undef VX_INT
#undef VX_FLOAT
#undef VX_DEG
#undef VX_VEC
#undef VX_VEC_DEG
#undef VX_STR
#undef VX_ENUM
#undef VX_VALUE
#undef VX_VALUE_PRESET
#undef VX_CHANNEL
#undef VX_CHANNEL_PLUGIN
#undef VX_LIGHT_CHANNEL
#undef VX_TYPE
#undef VX_PARAM
#undef VX_SET
#undef VX_CHANNEL_SET
#undef VX_SET_VALUE
