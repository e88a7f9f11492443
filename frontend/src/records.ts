// Written by qorvane-page-records (src/app/page_records.cpp) from the
// program's JSON field tables; the build rewrites it. Do not edit.

export interface SessionState {
  base_url: string;
  mode: string;
  access_token: string;
  refresh_token: string;
  selected_key: string;
  email: string;
}

export interface UserProfile {
  id: number;
  email: string;
  username: string;
  balance: number | null;
  status: string;
}

export interface AuthResult {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  token_type: string;
  user: UserProfile;
  requires_2fa?: boolean;
  temp_token?: string;
  user_email_masked?: string;
}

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

export interface KeyUsageSummary {
  mode: string;
  isValid: boolean;
  status: string;
  planName: string;
  remaining: number | null;
  unit: string;
}

export interface GroupInfo {
  id: number;
  name: string;
  platform: string;
  rate_multiplier: number;
  description: string;
}

export interface APIKeyItem {
  id: number;
  name: string;
  key: string;
  status: string;
  group_id: number | null;
  quota: number;
  quota_used: number;
  expires_at: string | null;
  group?: GroupInfo;
}

export interface UsageLogItem {
  id: number;
  api_key_id?: number;
  group_id?: number;
  model: string;
  input_tokens: number;
  output_tokens: number;
  cache_creation_tokens: number;
  cache_read_tokens: number;
  total_tokens: number;
  cost: number;
  actual_cost: number | null;
  duration_ms: number | null;
  first_token_ms: number | null;
  stream: boolean;
  created_at: string;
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
  items: UsageLogItem[];
  total: number;
  page: number;
  page_size: number;
}

export interface RedeemResult {
  message: string;
  type: string;
  value: number;
  new_balance?: number;
  group_id?: number;
  validity_days?: number;
}

export interface SubscriptionWindow {
  limit_usd: number;
  used_usd: number;
  remaining_usd: number;
  resets_at: string | null;
}

export interface SubscriptionItem {
  id: number;
  group_id: number;
  group_name: string;
  status: string;
  expires_at: string | null;
  daily?: SubscriptionWindow;
  weekly?: SubscriptionWindow;
  monthly?: SubscriptionWindow;
}

export interface Announcement {
  id: number;
  title: string;
  content: string;
  notify_mode: string;
  read_at: string | null;
  created_at: string | null;
}

export interface UsageStats {
  total_requests: number;
  total_input_tokens: number;
  total_output_tokens: number;
  total_cache_tokens: number;
  total_tokens: number;
  total_cost: number;
  total_actual_cost: number;
  average_duration_ms: number;
}

export interface PlazaPriceInterval {
  min_tokens: number;
  max_tokens: number | null;
  tier_label: string;
  input_price: number | null;
  output_price: number | null;
  cache_write_price: number | null;
  cache_read_price: number | null;
  per_request_price: number | null;
}

export interface PlazaPricing {
  billing_mode: string;
  input_price: number | null;
  output_price: number | null;
  cache_write_price: number | null;
  cache_write_1h_price: number | null;
  cache_read_price: number | null;
  image_input_price: number | null;
  image_output_price: number | null;
  per_request_price: number | null;
  intervals: PlazaPriceInterval[];
}

export interface PlazaOfficialPricing {
  input_price: number | null;
  output_price: number | null;
  cache_write_price: number | null;
  cache_read_price: number | null;
  intervals: PlazaPriceInterval[];
}

export interface PlazaModel {
  name: string;
  platform: string;
  type?: string;
  peak_rate_enabled?: boolean;
  peak_start?: string;
  peak_end?: string;
  peak_rate_multiplier?: number;
  pricing: PlazaPricing;
  official_pricing: PlazaOfficialPricing | null;
}

export interface PlazaGroup {
  id: number;
  name: string;
  description: string;
  platform: string;
  subscription_type: string;
  rate_multiplier: number | null;
  user_rate_multiplier?: number;
  peak_rate_enabled: boolean;
  peak_start: string;
  peak_end: string;
  peak_rate_multiplier: number | null;
  is_exclusive: boolean;
  image_rate_independent: boolean;
  image_rate_multiplier: number;
  video_rate_independent: boolean;
  video_rate_multiplier: number;
  long_context_pricing_enabled: boolean;
  models: PlazaModel[];
}

export interface ModelPlazaData {
  description: string;
  groups: PlazaGroup[];
  enabled: boolean;
}

export interface AppConfigStatus {
  id: string;
  name: string;
  category: string;
  description: string;
  config_path: string;
  exists: boolean;
  detected: boolean;
  check_status: string;
  check_message: string;
  default_checked: boolean;
  support_model: boolean;
  can_restart: boolean;
  default_model?: string;
  takes_model_choice?: boolean;
  logo?: string;
  feeds_gateway?: boolean;
  restore_files?: string[];
  restart_error?: string;
}

export interface ConfigOverride {
  source: string;
  detail: string;
}

export interface ConnectionTimings {
  connect_ms: number;
  first_byte_ms: number;
  first_token_ms: number;
  total_ms: number;
}

export interface LedgerProof {
  found: boolean;
  cost: number;
}

export interface ConnectionTestResult {
  id: string;
  status: string;
  message: string;
  fix: string;
  action: string;
  protocol: string;
  base_url: string;
  key_masked: string;
  model: string;
  overrides: ConfigOverride[];
  timings: ConnectionTimings;
  http_status: number;
  relay_message: string;
  ledger: LedgerProof | null;
  models?: string[];
}

export interface GatewayState {
  status: string;
  message: string;
  pid: number;
  port: number;
  configured: boolean;
  autostart: boolean;
}

export interface SupportConfig {
  headline: string;
  subtitle: string;
  qq_group_title: string;
  qq_group_tag: string;
  qq_group_desc: string;
  qq_group_bullets: string[];
  qq_group_note: string;
  qq_group_qr_url: string;
  qq_group_number: string;
  qq_personal_title: string;
  qq_personal_tag: string;
  qq_personal_desc: string;
  qq_personal_bullets: string[];
  qq_personal_note: string;
  qq_personal_qr_url: string;
  qq_personal_number: string;
  wechat_id: string;
  online_hours: string;
}

export interface PromoConfig {
  enabled: boolean;
  title: string;
  description: string;
  button_text: string;
  target_tab: string;
}

export interface SupportDefaults {
  support: SupportConfig;
  promo: PromoConfig;
}

export interface UpdateCheckResult {
  current_version: string;
  latest_version: string;
  min_supported: string;
  has_update: boolean;
  force_update: boolean;
  platform: string;
  supports_auto_update: boolean;
  download_url: string;
  sha256?: string;
  changelog: string;
  config_loaded: boolean;
  error_message?: string;
  support: SupportConfig;
  promo: PromoConfig;
}

export interface DownloadProgress {
  stage: string;
  downloaded: number;
  total: number;
  percent: number;
  message: string;
}

export interface UpdateOutcome {
  message: string;
  version: string;
}
