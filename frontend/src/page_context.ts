import { createContext, useContext } from 'react';
import type {
  APIKeyItem,
  AppConfigStatus,
  GroupInfo,
  KeyUsageSummary,
  ModelPlazaData,
  SessionState,
  TabId,
  UsageLogItem,
  UserProfile,
} from './types';
import type { UsageFilter } from './lib/usage_query';
import type { ToolActions } from './screens/tools/use_tool_actions';

// What every screen of the main view reads and may start: the page state
// that outlives tab switches, the derived values, and the shared flows.
export interface PageModel {
  session: SessionState;
  mode: string;
  profile: UserProfile | null;
  keySummary: KeyUsageSummary | null;
  keys: APIKeyItem[];
  groups: GroupInfo[];
  usageItems: UsageLogItem[];
  usageTotal: number;
  usageFilter: UsageFilter;
  usageBusy: boolean;
  plaza: ModelPlazaData;
  plazaExpanded: Record<number, boolean>;
  tools: AppConfigStatus[];
  lastRefreshed: string;
  version: string;
  balance: number;
  displayName: string;
  apiAddress: string;

  setTab(tab: TabId): void;
  toast(text: string): void;
  copy(text: string, label?: string): void;
  openSite(path: string): void;
  fullRefresh(): Promise<void>;
  rescan(): Promise<void>;
  selectKey(key: string): Promise<void>;
  usageRefresh(): Promise<void>;
  setUsageFilter(update: (filter: UsageFilter) => UsageFilter): void;
  setPlazaExpanded(update: (expanded: Record<number, boolean>) => Record<number, boolean>): void;
  goToAccountSignIn(): Promise<void>;
  diagnosticCopy(): Promise<void>;
  toolActions: ToolActions;
}

export const PageContext = createContext<PageModel | null>(null);

export function usePage(): PageModel {
  const page = useContext(PageContext);
  if (!page) throw new Error('usePage outside the main view');
  return page;
}
