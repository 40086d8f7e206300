/*
 * Creates a heap-allocated CRealMediaEncoder returned as a CMediaEncoder; the caller deletes it.
 */
#include "CMediaEncoder.h"
#include "CRealMediaEncoder.h"

CMediaEncoder* CreateRealMediaEncoder()
{
    return new CRealMediaEncoder;
}
