// Shared pieces of the host's plug-in runtime units (jobs, modules, menus, views).
#pragma once

// Resets that HostTestResetServices runs.
void HostJobsReset();
void HostMenusReset();
// The host's own menu resources again (HostBuildMenus); the refresh count stays.
void HostMenusRestoreResources();
void HostViewServicesReset();
void HostModulesReset();   // the interface version only: loaded modules stay
