// The records the program hands to the page, with the JSON keys it uses.
// Values the relay may leave out are optional: the page treats an absent
// value as empty or 0.

export type SessionMode = 'account' | 'key' | '';

export interface SessionState {
  base_url: string;
  mode: SessionMode | string;
  access_token?: string;
  refresh_token?: string;
  selected_key: string;
  email: string;
}

export interface UserProfile {
  id?: number;
  email?: string;
  username?: string;
  balance?: number | null;
  status?: string;
}

export interface KeyUsageSummary {
  mode?: string;
  isValid?: boolean;
  status?: string;
  planName?: string;
  remaining?: number | null;
  unit?: string;
}

export interface GroupInfo {
  id: number;
  name: string;
  platform?: string;
  rate_multiplier?: number;
  description?: string;
}

export interface APIKeyItem {
  id: number;
  name: string;
  key: string;
  status?: string;
  group_id?: number | null;
  quota?: number;
  quota_used?: number;
  expires_at?: string | null;
  group?: GroupInfo;
}

export interface UsageLogItem {
  id: number;
  api_key_id?: number;
  group_id?: number;
  model?: string;
  input_tokens?: number;
  output_tokens?: number;
  cache_creation_tokens?: number;
  cache_read_tokens?: number;
  total_tokens?: number;
  cost?: number;
  actual_cost?: number;
  duration_ms?: number;
  first_token_ms?: number | null;
  stream?: boolean;
  created_at?: string;
}

export interface UsageQuery {
  page: number;
  page_size: number;
  start_date: string;
  end_date: string;
  api_key_id: number;
  model: string;
  group_id: number;
}

export interface UsageQueryResult {
  items?: UsageLogItem[] | null;
  total?: number;
  page?: number;
  page_size?: number;
}

export interface PlazaGroup {
  id: number;
  name: string;
  [member: string]: unknown;
}

export interface ModelPlazaData {
  description?: string;
  groups?: PlazaGroup[] | null;
}

export type CheckStatus = 'ok' | 'unconfigured' | 'mismatch' | 'missing' | 'not_installed';

export interface AppConfigStatus {
  id: string;
  name: string;
  category: string;
  description?: string;
  config_path?: string;
  exists?: boolean;
  detected: boolean;
  check_status: CheckStatus | string;
  check_message?: string;
  default_checked?: boolean;
  support_model?: boolean;
  can_restart: boolean;
  // The files an undo would change, while the program stands behind the tool's configuration.
  restore_files?: string[];
}

export interface UpdateCheckResult {
  current_version?: string;
  latest_version?: string;
  has_update?: boolean;
  force_update?: boolean;
  supports_auto_update?: boolean;
  download_url?: string;
  sha256?: string;
  changelog?: string;
  config_loaded?: boolean;
  support?: Record<string, unknown> | null;
  promo?: Record<string, unknown> | null;
}

export interface DownloadProgress {
  stage?: string;
  percent?: number;
  message?: string;
}

export type TabId = 'apps' | 'keys' | 'usage' | 'support' | 'models' | 'redeem';
