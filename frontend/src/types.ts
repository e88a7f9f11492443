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

// The answer of Login and Login2FA. An account with two-step verification
// answers requires_2fa with the temporary token instead of a sign-in.
export interface AuthResult {
  access_token?: string;
  user?: UserProfile;
  requires_2fa?: boolean;
  temp_token?: string;
  user_email_masked?: string;
}

// What the relay tells before sign-in (GetPublicSettings); a flag the relay
// does not list is absent.
export interface PublicSettings {
  turnstile_enabled?: boolean;
  totp_enabled?: boolean;
  site_name?: string;
  api_base_url?: string;
  doc_url?: string;
  version?: string;
  model_plaza_enabled?: boolean;
  model_plaza_require_auth?: boolean;
}

// One limit window of a plan, in USD.
export interface SubscriptionWindow {
  limit_usd: number;
  used_usd: number;
  remaining_usd: number;
  resets_at?: string | null;
}

// An active plan (GetSubscriptions); a window without a limit is absent.
export interface SubscriptionItem {
  id: number;
  group_id: number;
  group_name: string;
  status: string;
  expires_at?: string | null;
  daily?: SubscriptionWindow;
  weekly?: SubscriptionWindow;
  monthly?: SubscriptionWindow;
}

export interface Announcement {
  id: number;
  title: string;
  content: string;
  notify_mode: 'popup' | 'silent' | string;
  read_at?: string | null;
  created_at?: string | null;
}

// The relay's totals for a whole range (GetUsageStats).
export interface UsageStats {
  total_requests: number;
  total_input_tokens?: number;
  total_output_tokens?: number;
  total_cache_tokens?: number;
  total_tokens: number;
  total_cost: number;
  total_actual_cost: number;
  average_duration_ms?: number;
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
  actual_cost?: number | null;
  duration_ms?: number | null;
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

export interface PlazaPriceInterval {
  min_tokens?: number;
  max_tokens?: number | null;
  tier_label?: string;
  input_price?: number | null;
  output_price?: number | null;
  cache_write_price?: number | null;
  cache_read_price?: number | null;
  per_request_price?: number | null;
}

export interface PlazaPricing {
  billing_mode?: string;
  input_price?: number | null;
  output_price?: number | null;
  cache_read_price?: number | null;
  per_request_price?: number | null;
  intervals?: PlazaPriceInterval[] | null;
}

export interface PlazaOfficialPricing {
  input_price?: number | null;
  output_price?: number | null;
  cache_read_price?: number | null;
  intervals?: PlazaPriceInterval[] | null;
}

export interface PlazaModel {
  name: string;
  platform?: string;
  type?: string;
  pricing?: PlazaPricing | null;
  official_pricing?: PlazaOfficialPricing | null;
}

export interface PlazaGroup {
  id: number;
  name: string;
  description?: string;
  platform?: string;
  rate_multiplier?: number | null;
  user_rate_multiplier?: number | null;
  peak_rate_enabled?: boolean;
  peak_rate_multiplier?: number | null;
  models?: PlazaModel[] | null;
}

export interface ModelPlazaData {
  description?: string;
  groups?: PlazaGroup[] | null;
  // False when the relay's owner has not opened the plaza.
  enabled?: boolean;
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
  // The model the page configures the tool with (absent: the program's writer picks one).
  default_model?: string;
  // The model named by a configure lands in the tool's files.
  takes_model_choice?: boolean;
  // The name of the tool's mark (absent: its initials).
  logo?: string;
  // The tool sends through the local gateway (its card shows the gateway's line).
  feeds_gateway?: boolean;
  // The files an undo would change, while the program stands behind the tool's configuration.
  restore_files?: string[];
  // A configure or undo that wrote the files but could not restart the tool: why.
  restart_error?: string;
}

// One "检测" of a configured tool (TestAppConnection).
export interface ConnectionTestResult {
  id: string;
  status: string;
  message: string;
  fix: string;
  action: 'none' | 'reconfigure' | 'restart' | 'switch_key' | 'choose_model' | 'redeem' | 'support' | string;
  protocol: string;
  base_url: string;
  key_masked: string;
  model: string;
  overrides: { source: string; detail: string }[];
  timings: { connect_ms: number; first_byte_ms: number; first_token_ms: number; total_ms: number };
  http_status: number;
  relay_message: string;
  ledger: { found: boolean; cost: number } | null;
  // The "model" class: the models the key does serve.
  models?: string[];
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
  support?: SupportConfig | null;
  promo?: PromoConfig | null;
}

export interface RedeemResult {
  message?: string;
  type?: string;
  value?: number | null;
  new_balance?: number | null;
  // A subscription code: which group's plan, for how many days.
  group_id?: number;
  validity_days?: number;
}

export interface SupportConfig {
  headline?: string;
  subtitle?: string;
  qq_group_title?: string;
  qq_group_tag?: string;
  qq_group_desc?: string;
  qq_group_bullets?: string[] | null;
  qq_group_note?: string;
  qq_group_qr_url?: string;
  qq_group_number?: string;
  qq_personal_title?: string;
  qq_personal_tag?: string;
  qq_personal_desc?: string;
  qq_personal_bullets?: string[] | null;
  qq_personal_note?: string;
  qq_personal_qr_url?: string;
  qq_personal_number?: string;
  wechat_id?: string;
  online_hours?: string;
}

export interface PromoConfig {
  enabled?: boolean;
  title?: string;
  description?: string;
  button_text?: string;
  target_tab?: string;
}

export interface DownloadProgress {
  stage?: string;
  percent?: number;
  message?: string;
}

export type TabId = 'apps' | 'keys' | 'usage' | 'support' | 'models' | 'redeem';
// The tabs in the tab bar's order.
export const tabIds: TabId[] = ['apps', 'keys', 'usage', 'support', 'models', 'redeem'];

// The background gateway of Claude Desktop (GetGatewayState).
export interface GatewayState {
  status: 'running' | 'stopped' | 'port_taken';
  message: string;
  pid: number;
  port: number;
  configured: boolean;
  autostart: boolean;
}
