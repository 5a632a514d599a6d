// Shared pieces of the host's plug-in runtime units (jobs, modules, menus, views).
#pragma once

// Declared for the host's own files only: none of it is the host's interface, so none of
// it is exported, whatever its name (hoststandin.map exports the public headers' names).
#pragma GCC visibility push(hidden)

// Resets that HostTestResetServices runs.
void HostJobsReset();
void HostMenusReset();
// The host's own menu resources again (HostBuildMenus); the refresh count stays.
void HostMenusRestoreResources();
void HostViewServicesReset();
void HostModulesReset();   // the interface version only: loaded modules stay

#pragma GCC visibility pop
